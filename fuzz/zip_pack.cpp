// fuzz/zip_pack.cpp: a content-pack zip opened as the file system opens it, every entry listed
// and read.
#include <fstream>
#include <string>

#include "fuzz/fuzz_world.h"
#include "platform/error.h"
#include "platform/vfs/zip_pack.h"

namespace {

using vellory::platform::detail::ZipPack;

// Walks the pack depth first; the depth limit bounds the recursion however deeply the entry names
// nest.
void ReadFolder(const ZipPack& pack, const std::string& folder, int depth) {
    if (depth > 32) return;
    for (const std::string& name : pack.List(folder)) {
        const std::string entry = folder.empty() ? name : folder + "/" + name;
        if (pack.HasFile(entry)) {
            // Caught per entry, so one that can't be read doesn't keep the rest from being tried.
            try {
                pack.Read(entry, "/pack1/" + entry);
            } catch (const vellory::Error&) {
            }
        }
        // Not an else: an entry that answers to both file and folder is read and also walked.
        if (pack.HasFolder(entry)) ReadFolder(pack, entry, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static vellory::testing::TempDir dir;
    const auto file = dir.path() / "pack.zip";
    {
        // The block closes the stream, which flushes it, before ZipPack opens the file. Truncation
        // matters because the same path is reused: a shorter input must not keep the tail of a
        // longer one.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    try {
        ZipPack pack(file, "pack.zip");
        ReadFolder(pack, "", 0);
    } catch (const vellory::Error&) {
    }
    return 0;
}
