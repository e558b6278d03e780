// packs/zip_folder_tool.cpp: zips a staged pack folder the way the client's pack reader wants it
// (sizes and checksums in every local header). Usage: vellory_zip_folder FOLDER ZIP
#include <exception>
#include <iostream>

#include "tests/support/zip_folder.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: vellory_zip_folder FOLDER ZIP\n";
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
