// packs/zip_pack.cpp: zips a pack folder for the build (zip_pack FOLDER ZIP), through the same
// library that mounts packs, so every zip the build writes passes the mount's consistency check.
#include <exception>
#include <iostream>

#include "tests/support/zip_folder.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: zip_pack FOLDER ZIP\n";
        return 2;
    }
    try {
        vellory::testing::ZipFolder(argv[1], argv[2]);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
