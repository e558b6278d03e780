// platform/node/xml.cpp: node trees to and from XML with pugixml. Header: platform/node.h.
// Both directions walk with an explicit stack, so a deep document cannot exhaust the call stack.
#include <pugixml.hpp>

#include <cctype>
#include <sstream>

#include "platform/error.h"
#include "platform/node.h"
#include "platform/node/xml_in_place.h"

namespace vellory::platform {
namespace {

bool IsNameStart(unsigned char c) { return std::isalpha(c) || c == '_' || c == ':' || c >= 0x80; }
bool IsNameChar(unsigned char c) { return IsNameStart(c) || std::isdigit(c) || c == '-' || c == '.'; }

bool IsXmlName(const std::string& name) {
    if (name.empty() || !IsNameStart(static_cast<unsigned char>(name[0]))) return false;
    for (unsigned char c : name)
        if (!IsNameChar(c)) return false;
    return true;
}

// The node tree of a parsed document; `text_size` sizes the arena.
NodePtr BuildTree(const pugi::xml_document& doc, const pugi::xml_parse_result& result, std::size_t text_size,
                  std::string_view origin) {
    if (!result)
        Fail("Can't parse XML '%.*s': %s at offset %lld", int(origin.size()), origin.data(), result.description(),
             static_cast<long long>(result.offset));
    pugi::xml_node element = doc.document_element();
    if (!element) Fail("Can't parse XML '%.*s': no root element", int(origin.size()), origin.data());

    // The arena's first chunk is sized from the text; elements take about four times their text.
    NodeTreeBuilder builder(text_size * 4);
    NodePtr root = builder.Create(element.name());
    std::vector<std::pair<pugi::xml_node, Node*>> stack{{element, root.get()}};
    // One walk over each element's attributes and children, kept here until its counts are known.
    std::vector<pugi::xml_attribute> attributes;
    std::vector<pugi::xml_node> children;
    while (!stack.empty()) {
        auto [from, to] = stack.back();
        stack.pop_back();
        attributes.clear();
        children.clear();
        for (pugi::xml_attribute a = from.first_attribute(); a; a = a.next_attribute()) attributes.push_back(a);
        for (pugi::xml_node c = from.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_element) children.push_back(c);
        builder.Reserve(*to, attributes.size(), children.size());
        for (const pugi::xml_attribute& a : attributes) NodeTreeBuilder::AddAttribute(*to, a.name(), a.value());
        for (const pugi::xml_node& child : children) {
            NodePtr node = builder.Create(child.name());
            stack.emplace_back(child, node.get());
            to->AppendChild(std::move(node));
        }
    }
    return root;
}

}  // namespace

NodePtr ParseXml(std::string_view text, std::string_view origin) {
    pugi::xml_document doc;
    const pugi::xml_parse_result result = doc.load_buffer(text.data(), text.size());
    return BuildTree(doc, result, text.size(), origin);
}

NodePtr ParseXmlInPlace(std::string& text, std::string_view origin) {
    pugi::xml_document doc;
    const pugi::xml_parse_result result = doc.load_buffer_inplace(text.data(), text.size());
    return BuildTree(doc, result, text.size(), origin);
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
