// tests/platform/node_test.cpp: node editing, the JSON mapping, XML both ways, files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "platform/error.h"
#include "platform/node.h"
#include "platform/vfs.h"
#include "tests/support/log_oracle.h"
#include "tests/support/temp_dir.h"

namespace vellory {
namespace {

using platform::Node;
using platform::NodePtr;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;
using ::testing::StartsWith;
using ::testing::ThrowsMessage;

// A compact picture of a tree: name[key=value,...]{child child}. Empty parts are left out, so
// the unnamed JSON nodes show as bare brackets.
std::string Dump(const Node& node) {
    std::string out = node.Name();
    if (!node.Attributes().empty()) {
        out += "[";
        for (size_t i = 0; i < node.Attributes().size(); ++i) {
            if (i) out += ",";
            out += node.Attributes()[i].first + "=" + node.Attributes()[i].second;
        }
        out += "]";
    }
    if (!node.Children().empty()) {
        out += "{";
        for (size_t i = 0; i < node.Children().size(); ++i) {
            if (i) out += " ";
            out += Dump(*node.Children()[i]);
        }
        out += "}";
    }
    return out;
}

// Attributes keep their order through replacement; children are found by name, first first.
TEST(Node, EditingKeepsOrder) {
    NodePtr root = Node::Create("profile");
    root->SetAttribute("Name", "Player");
    root->SetAttribute("Language", "en-US");
    root->SetAttribute("Name", "Ann");
    EXPECT_THAT(root->Attributes(), ElementsAre(Pair("Name", "Ann"), Pair("Language", "en-US")));
    EXPECT_EQ(*root->Attribute("Name"), "Ann");
    EXPECT_EQ(root->Attribute("Missing"), nullptr);
    EXPECT_EQ(root->AttributeOr("Missing", "fallback"), "fallback");
    EXPECT_TRUE(root->RemoveAttribute("Name"));
    EXPECT_FALSE(root->RemoveAttribute("Name"));
    EXPECT_EQ(Dump(*root), "profile[Language=en-US]");

    NodePtr first = root->AddChild("item");
    first->SetAttribute("n", "1");
    root->AddChild("other");
    root->AddChild("item")->SetAttribute("n", "2");
    EXPECT_EQ(root->Child("item"), first);
    EXPECT_EQ(root->Child("none"), nullptr);
    EXPECT_EQ(root->ChildrenNamed("item").size(), 2u);
    EXPECT_TRUE(root->RemoveChild(first));
    EXPECT_FALSE(root->RemoveChild(first));
    EXPECT_EQ(Dump(*root), "profile[Language=en-US]{other item[n=2]}");
}

// Lookups answer for exactly the names held, through reads, edits and removals: with more names
// than the lookup summary has bits, removing one must not hide another that shares its bit.
TEST(Node, LookupsFollowEveryEdit) {
    std::string xml = "<r";
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) {
        names.push_back("a" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 5), 'x'));
        xml += " " + names.back() + "=\"" + std::to_string(i) + "\"";
    }
    NodePtr root = platform::ParseXml(xml + "/>", "case.xml");
    for (std::size_t i = 0; i < names.size(); i += 2) ASSERT_TRUE(root->RemoveAttribute(names[i]));
    root->SetAttribute("late", "L");
    const Node copy = *root;
    for (const Node* node : std::vector<const Node*>{root.get(), &copy}) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            const platform::NodeText* value = node->Attribute(names[i]);
            if (i % 2 == 0) {
                EXPECT_EQ(value, nullptr) << names[i];
            } else {
                ASSERT_NE(value, nullptr) << names[i];
                EXPECT_EQ(*value, std::to_string(i));
            }
        }
        EXPECT_EQ(node->AttributeView("late"), "L");
        EXPECT_EQ(node->Attribute(""), nullptr);
    }
}

// The JSON mapping: keys are children, scalars first attributes as their JSON text, objects and
// arrays a single unnamed child, arrays of scalars attributes, arrays of objects children.
TEST(Json, MappingTable) {
    struct Case { const char* name; const char* json; const char* tree; };
    const Case cases[] = {
        {"integer", R"({"level": 5})", "{level[=5]}"},
        {"negative", R"({"n": -2})", "{n[=-2]}"},
        {"float", R"({"x": 1.5})", "{x[=1.5]}"},
        {"float text kept", R"({"a": 1e2, "b": 2.50, "c": -0.0})", "{a[=1e2] b[=2.50] c[=-0.0]}"},
        {"big integer", R"({"id": 123456789012345})", "{id[=123456789012345]}"},
        {"beyond 64 bits", R"({"id": 123456789012345678901234567890})", "{id[=123456789012345678901234567890]}"},
        {"unsigned 64", R"({"id": 18446744073709551615})", "{id[=18446744073709551615]}"},
        {"booleans", R"({"t": true, "f": false})", "{t[=true] f[=false]}"},
        {"null is absent", R"({"gone": null, "kept": 1})", "{kept[=1]}"},
        {"past a double's range", R"({"big": 1e400, "small": -2E+999, "x": 1.5})", "{big[=1e400] small[=-2E+999] x[=1.5]}"},
        {"string", R"({"s": "a \"q\" \u00e9"})", "{s[=a \"q\" \xc3\xa9]}"},
        {"object", R"({"user": {"id": 7, "name": "Ann"}})", "{user{{id[=7] name[=Ann]}}}"},
        {"empty object", R"({"o": {}})", "{o{}}"},
        {"array of objects", R"({"bets": [{"id": 1}, {"id": 2}]})", "{bets{{{id[=1]} {id[=2]}}}}"},
        {"array of scalars", R"({"lines": [1, "two", true, null, "1e400"]})", "{lines{[=1,=two,=true,=1e400]}}"},
        {"empty array", R"({"list": []})", "{list{}}"},
        {"nested arrays", R"({"m": [[1, 2], [3]]})", "{m{{[=1,=2] [=3]}}}"},
        {"events array at the root", R"([{"event": "slot.spin", "win": 0}])", "{{event[=slot.spin] win[=0]}}"},
        {"scalar root", "42", "[=42]"},
        {"null root", "null", ""},
        {"repeated key kept twice", R"({"k": 1, "k": 2})", "{k[=1] k[=2]}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NodePtr root = platform::ParseJson(c.json, "case.json");
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->Name(), "");
        EXPECT_EQ(Dump(*root), c.tree);
    }
    // An integer too long for a double keeps its digits, and the floats after it keep their own.
    const std::string digits = "1" + std::string(400, '0');
    EXPECT_EQ(Dump(*platform::ParseJson("[" + digits + ", 1e999, 2.5, 99999999999999999999]", "case.json")),
              "[=" + digits + ",=1e999,=2.5,=99999999999999999999]");
    // Readers find an array of scalars as the attributes of the key's first child.
    NodePtr root = platform::ParseJson(R"({"hold": [0, 1, 0]})", "case.json");
    std::vector<std::string> values;
    for (const auto& [key, value] : root->Child("hold")->Children().at(0)->Attributes()) values.push_back(value);
    EXPECT_THAT(values, ElementsAre("0", "1", "0"));
}

// A tree read from a document can be edited past the room it was read with, and what is kept of
// it (a child, a copy) stays whole after the document's root is gone.
TEST(Node, ReadTreesAreEditableAndOutliveTheirRoot) {
    NodePtr kept;
    Node copy;
    {
        NodePtr root = platform::ParseXml(R"(<r a="1" b="2"><c n="x"/><d/></r>)", "case.xml");
        root->SetAttribute("a", "one");
        root->AddAttribute("long", std::string(100, 'v'));
        EXPECT_TRUE(root->RemoveAttribute("b"));
        root->AddChild("e")->SetAttribute("n", "y");
        EXPECT_TRUE(root->RemoveChild(root->Child("d")));
        EXPECT_EQ(Dump(*root), "r[a=one,long=" + std::string(100, 'v') + "]{c[n=x] e[n=y]}");
        kept = root->Child("c");
        kept->AddAttribute("m", "z");
        copy = *root;
        NodePtr json = platform::ParseJson(R"({"list": [1, 2]})", "case.json");
        json->Child("list")->Children().front()->AddAttribute("", "3");
        EXPECT_EQ(Dump(*json), "{list{[=1,=2,=3]}}");
    }
    EXPECT_EQ(Dump(*kept), "c[n=x,m=z]");
    EXPECT_EQ(Dump(copy), "r[a=one,long=" + std::string(100, 'v') + "]{c[n=x,m=z] e[n=y]}");
    EXPECT_EQ(std::vector<NodePtr>(copy.Children()).size(), 2u);
}

// Texts that a tree only points into stay valid wherever its nodes go: a node moved or
// assigned out of its document, a text set from the node's own text, a document the parser had
// to re-encode (its texts are not in the caller's buffer), and NUL bytes inside an edited or a
// JSON value, which are kept whole.
TEST(Node, TextsOutliveTheirDocument) {
    using namespace std::string_literals;
    Node moved, assigned;
    NodePtr utf16;
    {
        NodePtr root = platform::ParseXml(R"(<r a="1"><c n="x"/></r>)", "case.xml");
        root->SetAttribute("a", *root->Attribute("a") + "2");
        root->SetAttribute("self", *root->Attribute("a"));
        root->SetAttribute("nul", "x\0y"s);
        moved = std::move(*root->Child("c"));
        assigned = *root;
        const std::string text = "\xff\xfe<\0r\0 \0k\0=\0\"\0v\0\"\0/\0>\0"s;
        utf16 = platform::ParseXml(text, "utf16.xml");
    }
    EXPECT_EQ(Dump(moved), "c[n=x]");
    EXPECT_THAT(assigned.Attributes(), ElementsAre(Pair("a", "12"), Pair("self", "12"), Pair("nul", "x\0y"s)));
    EXPECT_EQ(Dump(*utf16), "r[k=v]");
    NodePtr json = platform::ParseJson(R"({"s": "a\u0000b"})", "case.json");
    EXPECT_EQ(std::string_view(json->Child("s")->Attributes().front().second), "a\0b"s);
}

// A deeply nested message is read and freed without exhausting the stack (it crashed once).
TEST(Json, DeepNestingIsReadAndFreed) {
    const size_t depth = 200000;
    NodePtr kept;
    {
        NodePtr root = platform::ParseJson(std::string(depth, '[') + std::string(depth, ']'), "deep.json");
        kept = root->Children().at(0)->Children().at(0);
    }
    // A subtree still held elsewhere survives its tree, whole.
    size_t levels = 0;
    for (NodePtr n = kept; !n->Children().empty(); n = n->Children()[0]) ++levels;
    EXPECT_EQ(levels, depth - 3);
    kept.reset();
    std::string text;
    for (size_t i = 0; i < depth; ++i) text += "<a>";
    for (size_t i = 0; i < depth; ++i) text += "</a>";
    NodePtr xml = platform::ParseXml(text, "deep.xml");
    EXPECT_EQ(xml->Name(), "a");
}

// A message must be one JSON value to its last byte: the reader stops at a NUL byte, which
// would let whatever follows pass unread.
TEST(Json, NulByteIsRefused) {
    using namespace std::string_literals;
    for (const std::string& text : {"123\0"s, "[1]\0[2]"s, "{\"a\": \"x\0y\"}"s, "\0"s}) {
        EXPECT_THAT([&] { platform::ParseJson(text, "events from server"); },
                    ThrowsMessage<Error>(StartsWith("Can't parse JSON 'events from server': ")));
    }
}

// Malformed JSON names its origin and carries the parser's message.
TEST(Json, MalformedTextIsRefused) {
    for (const char* text : {"", "{", "[1,]", R"({"a":})", R"({"a" 1})", "{} extra", "\"\xff\""}) {
        SCOPED_TRACE(text);
        EXPECT_THAT([&] { platform::ParseJson(text, "events from server"); },
                    ThrowsMessage<Error>(AllOf(StartsWith("Can't parse JSON 'events from server': "), HasSubstr("parse error"))));
    }
}

// XML keeps names, attribute order and values through a write and a read; text and comments go.
TEST(Xml, RoundTrip) {
    NodePtr root = platform::ParseXml(R"(<?xml version="1.0" encoding="utf-8"?>
<!-- profiles -->
<Profiles Version="2" Count="1">
  text that is dropped
  <Profile Name="Ann &amp; Bob" Language="de-DE"><Inventory/></Profile>
  <!-- a comment -->
  <Profile Name="Zoë"/>
</Profiles>)", "profiles.xml");
    EXPECT_EQ(Dump(*root), "Profiles[Version=2,Count=1]{Profile[Name=Ann & Bob,Language=de-DE]{Inventory} Profile[Name=Zo\xc3\xab]}");

    root->AddChild("Odd")->SetAttribute("value", "<tag> & \"quote\" 'apos'\nline\ttab");
    std::string text = platform::WriteXml(*root);
    EXPECT_THAT(text, StartsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>"));
    NodePtr again = platform::ParseXml(text, "written.xml");
    EXPECT_EQ(Dump(*again), Dump(*root));
}

// Malformed XML names its origin and carries the parser's message.
TEST(Xml, MalformedTextIsRefused) {
    struct Case { const char* text; const char* message; };
    const Case cases[] = {
        {"<a><b></a>", "Start-end tags mismatch"},
        {"<a", "Error parsing start element tag"},
        {"", "No document element found"},
        {"<a x=1/>", "Error parsing element attribute"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_THAT([&] { platform::ParseXml(c.text, "data/animations/lobby.xml"); },
                    ThrowsMessage<Error>(AllOf(StartsWith("Can't parse XML 'data/animations/lobby.xml': "), HasSubstr(c.message))));
    }
}

// A tree that has no XML form (the unnamed nodes of JSON) is refused, not written garbled.
TEST(Xml, WriteRefusesNamesXmlCannotHold) {
    EXPECT_THAT([&] { platform::WriteXml(*platform::ParseJson(R"({"a": 1})", "x.json")); },
                ThrowsMessage<Error>(HasSubstr("Can't write node ''")));
    Node bad_attribute("ok");
    bad_attribute.SetAttribute("two words", "v");
    EXPECT_THAT([&] { platform::WriteXml(bad_attribute); }, ThrowsMessage<Error>(HasSubstr("'two words'")));
}

// The file helpers go through the file system: saved safely, read back, errors name the file.
TEST(NodeFiles, SaveAndLoadThroughTheFileSystem) {
    testing::LogOracle log;
    testing::TempDir tmp;
    platform::FileSystem vfs({tmp.path() / "home", tmp.path() / "data"});
    std::filesystem::create_directories(tmp.path() / "data");
    std::ofstream(tmp.path() / "data" / "settings.json") << R"({"path": "http://res", "push": {"port": 8080}})";
    std::ofstream(tmp.path() / "data" / "broken.xml") << "<a>";

    Node profile("Profile");
    profile.SetAttribute("Name", "Ann");
    platform::SaveXmlFile(vfs, "/profile/player_01_profile.xml", profile);
    EXPECT_EQ(Dump(*platform::LoadXmlFile(vfs, "/profile/player_01_profile.xml")), "Profile[Name=Ann]");
    EXPECT_EQ(Dump(*platform::LoadJsonFile(vfs, "settings.json")), "{path[=http://res] push{{port[=8080]}}}");

    EXPECT_THAT([&] { platform::LoadXmlFile(vfs, "/profile/none.xml"); }, ThrowsMessage<Error>("Can't open file '/profile/none.xml'"));
    EXPECT_THAT([&] { platform::LoadXmlFile(vfs, "broken.xml"); }, ThrowsMessage<Error>(StartsWith("Can't parse XML 'broken.xml': ")));
}

}  // namespace
}  // namespace vellory
