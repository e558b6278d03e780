// platform/node/xml.cpp: node trees to and from XML with pugixml. Header: platform/node.h.
// Both directions walk with an explicit stack, so a deep document cannot exhaust the call stack.
// Reading tries the direct reader (platform/node/xml_reader.cpp) first.
#include <pugixml.hpp>

#include <cctype>
#include <cstring>
#include <sstream>

#include "platform/error.h"
#include "platform/node.h"
#include "platform/node/xml_in_place.h"
#include "platform/node/xml_reader.h"

namespace vellory::platform {
namespace {

bool IsNameStart(unsigned char c) { return std::isalpha(c) || c == '_' || c == ':' || c >= 0x80; }
bool IsNameChar(unsigned char c) { return IsNameStart(c) || std::isdigit(c) || c == '-' || c == '.'; }

bool IsXmlName(std::string_view name) {
    if (name.empty() || !IsNameStart(static_cast<unsigned char>(name[0]))) return false;
    for (unsigned char c : name)
        if (!IsNameChar(c)) return false;
    return true;
}

// The node tree of a document parsed inside `buffer`, which the builder's arena keeps: names and
// values are views of the parser's NUL-terminated texts there. A text outside it (the parser's
// own empty string, or a text it re-encoded into storage of its own) is copied into the arena.
NodePtr BuildTree(const pugi::xml_document& doc, const pugi::xml_parse_result& result, NodeTreeBuilder& builder,
                  const char* buffer, std::size_t size, std::string_view origin) {
    if (!result)
        Fail("Can't parse XML '%.*s': %s at offset %lld", int(origin.size()), origin.data(), result.description(),
             static_cast<long long>(result.offset));
    pugi::xml_node element = doc.document_element();
    if (!element) Fail("Can't parse XML '%.*s': no root element", int(origin.size()), origin.data());

    const char* const end = buffer + size;
    auto text = [&](const char* p) -> NodeText {
        if (*p == '\0') return {};
        if (p >= buffer && p < end) return {p, std::strlen(p)};
        return builder.Copy(p);
    };
    NodePtr root = builder.Create(text(element.name()));
    std::vector<std::pair<pugi::xml_node, Node*>> stack{{element, root.get()}};
    while (!stack.empty()) {
        auto [from, to] = stack.back();
        stack.pop_back();
        // Counted first, so each list is one piece of the arena of its exact size.
        std::size_t attributes = 0, children = 0;
        for (pugi::xml_attribute a = from.first_attribute(); a; a = a.next_attribute()) ++attributes;
        for (pugi::xml_node c = from.first_child(); c; c = c.next_sibling()) children += c.type() == pugi::node_element;
        builder.Reserve(*to, attributes, children);
        for (pugi::xml_attribute a = from.first_attribute(); a; a = a.next_attribute())
            NodeTreeBuilder::AddAttribute(*to, text(a.name()), text(a.value()));
        if (children == 0) continue;
        for (pugi::xml_node c = from.first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_element) continue;
            NodePtr node = builder.Create(text(c.name()));
            stack.emplace_back(c, node.get());
            to->AppendChild(std::move(node));
        }
    }
    return root;
}

}  // namespace

NodePtr ReadXmlWithPugi(NodeTreeBuilder& builder, char* text, std::size_t size, std::string_view origin) {
    pugi::xml_document doc;
    // With the string's own NUL the parser sees what a copying parse sees: it ends the text on
    // its last byte, which is then that NUL rather than the text's last character.
    const pugi::xml_parse_result result = doc.load_buffer_inplace(text, size + 1);
    return BuildTree(doc, result, builder, text, size, origin);
}

NodePtr ReadXmlWithPugi(std::string text, std::string_view origin) {
    AdoptedText adopted(std::move(text));
    return ReadXmlWithPugi(adopted.builder, adopted.data, adopted.size, origin);
}

NodePtr ParseXml(std::string_view text, std::string_view origin) { return ParseXmlInPlace(std::string(text), origin); }

NodePtr ParseXmlInPlace(std::string&& text, std::string_view origin) {
    AdoptedText adopted(std::move(text));
    if (NodePtr root = ReadXmlDirect(adopted.builder, adopted.data, adopted.size)) return root;
    return ReadXmlWithPugi(adopted.builder, adopted.data, adopted.size, origin);
}

std::string WriteXml(const Node& root) {
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "utf-8";

    std::vector<std::pair<const Node*, pugi::xml_node>> stack{{&root, doc}};
    while (!stack.empty()) {
        auto [from, parent] = stack.back();
        stack.pop_back();
        if (!IsXmlName(from->Name())) Fail("Can't write node '%s' as XML: not a valid element name", from->Name().c_str());
        pugi::xml_node element = parent.append_child(from->Name().c_str());
        for (const auto& [key, value] : from->Attributes()) {
            if (!IsXmlName(key)) Fail("Can't write attribute '%s' of node '%s' as XML: not a valid name", key.c_str(), from->Name().c_str());
            element.append_attribute(key.c_str()) = value.c_str();
        }
        // Children are appended in order as they are popped, so push them in reverse.
        for (auto it = from->Children().rbegin(); it != from->Children().rend(); ++it) stack.emplace_back(it->get(), element);
    }
    std::ostringstream out;
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return std::move(out).str();
}

}  // namespace vellory::platform
