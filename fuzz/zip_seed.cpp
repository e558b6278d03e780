// fuzz/zip_seed.cpp: writes a zip of the files named, stored under the names given, as packs are
// packed (libzip, deflate): zip_seed OUT.zip ROOT NAME... (names relative to ROOT).
#include <zip.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: zip_seed OUT.zip ROOT NAME...\n");
        return 2;
    }
    int error = 0;
    zip_t* zip = zip_open(argv[1], ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip) return 1;
    for (int i = 3; i < argc; ++i) {
        const std::string path = std::string(argv[2]) + "/" + argv[i];
        zip_source_t* source = zip_source_file(zip, path.c_str(), 0, -1);
        if (!source || zip_file_add(zip, argv[i], source, ZIP_FL_OVERWRITE) < 0) {
            std::fprintf(stderr, "zip_seed: can't add '%s': %s\n", path.c_str(), zip_strerror(zip));
            zip_source_free(source);
            zip_discard(zip);
            return 1;
        }
    }
    return zip_close(zip) == 0 ? 0 : 1;
}
