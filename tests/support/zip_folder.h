// tests/support/zip_folder.h: a fixture folder packed into a zip at test time (no zip is kept in
// the tree), its entries stored under their names relative to the folder.
#pragma once

#include <zip.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace vellory::testing {

inline void ZipFolder(const std::filesystem::path& folder, const std::filesystem::path& zip_file) {
    std::filesystem::create_directories(zip_file.parent_path());
    int error = 0;
    zip_t* zip = zip_open(zip_file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip) throw std::runtime_error("Can't create zip '" + zip_file.string() + "'");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        const std::string name = std::filesystem::relative(entry.path(), folder).generic_string();
        zip_source_t* source = zip_source_file(zip, entry.path().c_str(), 0, -1);
        if (!source || zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
            if (source) zip_source_free(source);
            zip_discard(zip);
            throw std::runtime_error("Can't add '" + name + "' to zip '" + zip_file.string() + "'");
        }
    }
    if (zip_close(zip) != 0) {
        zip_discard(zip);
        throw std::runtime_error("Can't write zip '" + zip_file.string() + "'");
    }
}

}  // namespace vellory::testing
