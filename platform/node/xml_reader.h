// platform/node/xml_reader.h: the two XML readers behind ParseXml (platform/node.h), reachable
// apart so that tests and the fuzz target can hold one against the other. Both: platform/node/xml.cpp
// (pugixml) and platform/node/xml_reader.cpp (direct).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/node.h"
#include "platform/node/same_tree.h"   // what the two readers must agree on

namespace vellory::platform {

// A document's text handed to a new builder's arena, which the readers below work inside.
struct AdoptedText {
    // Elements take about twice their text in the arena.
    explicit AdoptedText(std::string&& text)
        : builder(text.size() * 2), size(text.size()), data(builder.Adopt(std::move(text))) {}
    NodeTreeBuilder builder;
    std::size_t size;
    char* data;
};

// One pass over `text[0, size)` (with `text[size]` NUL, as a std::string has it) straight into
// nodes made by `builder`, whose arena keeps `text`: names and values end up NUL-terminated and
// decoded in place. Null, with the text left as it was, for anything past plain UTF-8 XML of
// elements, attributes, text, comments, CDATA and processing instructions; otherwise the very
// tree ReadXmlWithPugi builds from the same text.
NodePtr ReadXmlDirect(NodeTreeBuilder& builder, char* text, std::size_t size);

// pugixml's reading of the same buffer. Throws Error with the parser's message and `origin`.
NodePtr ReadXmlWithPugi(NodeTreeBuilder& builder, char* text, std::size_t size, std::string_view origin);

// The same, each on a text of its own.
NodePtr ReadXmlDirect(std::string text);
NodePtr ReadXmlWithPugi(std::string text, std::string_view origin);

}  // namespace vellory::platform
