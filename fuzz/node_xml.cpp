// fuzz/node_xml.cpp: XML text to a node tree. Whatever the direct reader takes, pugixml takes
// too and reads to the same tree; what it declines reads as pugixml reads it; a tree that was read
// writes out and reads back the same.
#include <cstdlib>

#include "fuzz/fuzz_world.h"
#include "platform/error.h"
#include "platform/node.h"
#include "platform/node/xml_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vellory::platform;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (NodePtr direct = ReadXmlDirect(std::string(text))) {
        NodePtr parsed;
        try {
            parsed = ReadXmlWithPugi(std::string(text), "fuzz.xml");
        } catch (const vellory::Error&) {
            std::abort();   // the direct reader took a text pugixml refuses
        }
        if (!SameTree(*direct, *parsed)) std::abort();
    }
    NodePtr root;
    try {
        root = ParseXml(text, "fuzz.xml");
    } catch (const vellory::Error&) {
        root = nullptr;
    }
    // A decline hands pugixml the text as it came: the outcome is pugixml's own on a fresh copy.
    NodePtr fresh;
    try {
        fresh = ReadXmlWithPugi(std::string(text), "fuzz.xml");
    } catch (const vellory::Error&) {
        fresh = nullptr;
    }
    if ((root == nullptr) != (fresh == nullptr) || (root && !SameTree(*root, *fresh))) std::abort();
    if (!root) return 0;
    const std::string written = WriteXml(*root);
    NodePtr again;
    try {
        again = ParseXml(written, "written.xml");
    } catch (const vellory::Error&) {
        std::abort();   // what we write, we must read
    }
    if (WriteXml(*again) != written) std::abort();
    return 0;
}
