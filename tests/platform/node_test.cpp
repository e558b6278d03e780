// tests/platform/node_test.cpp: node editing, the JSON mapping, XML both ways, files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/error.h"
#include "platform/node.h"
#include "platform/node/arena.h"
#include "platform/node/xml_reader.h"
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

// A document's chunks go back to a store for the next document: the store is bounded, and a
// small document takes no chunk much larger than it asks for.
TEST(Node, ArenaChunksAreReusedWithinBounds) {
    using namespace platform::node_detail;
    std::size_t size = 300000;
    std::byte* chunk = TakeChunk(size);
    EXPECT_GE(size, 300000u);
    EXPECT_EQ(size % 4096, 0u);
    const std::size_t before = StoredChunkBytes();
    GiveBackChunk(chunk, size);
    EXPECT_EQ(StoredChunkBytes(), before + size);

    std::size_t small = 1000;
    std::byte* other = TakeChunk(small);
    EXPECT_NE(other, chunk);
    EXPECT_EQ(small, 4096u);
    GiveBackChunk(other, small);

    std::size_t near = 200000;
    EXPECT_EQ(TakeChunk(near), chunk);
    EXPECT_EQ(near, size);
    GiveBackChunk(chunk, near);

    std::vector<std::pair<std::byte*, std::size_t>> taken;
    for (int i = 0; i < 40; ++i) {
        std::size_t megabyte = std::size_t{1} << 20;
        taken.emplace_back(TakeChunk(megabyte), megabyte);
    }
    for (const auto& [data, bytes] : taken) GiveBackChunk(data, bytes);
    EXPECT_LE(StoredChunkBytes(), std::size_t{8} << 20);

    // Documents read from reused chunks are whole.
    for (int i = 0; i < 3; ++i) {
        NodePtr root = platform::ParseXml("<r a=\"" + std::to_string(i) + "\"><c/></r>", "again.xml");
        EXPECT_EQ(Dump(*root), "r[a=" + std::to_string(i) + "]{c}");
    }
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

// The direct reader builds, from each plain document, the very tree pugixml's reading builds.
TEST(Xml, DirectReaderBuildsThePugixmlTree) {
    using namespace std::string_literals;
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<n d=\"" + std::to_string(i % 10) + "\">";
    for (int i = 0; i < 100000; ++i) deep += "</n>";
    const std::string long_value(200000, 'v'), long_text(1 << 20, 't');
    // Names are scanned a few bytes a step: each length, ended by each byte that can end it.
    std::string lengths = "<r>";
    for (std::size_t n = 1; n <= 9; ++n) {
        const std::string name = std::string("abcdefghi").substr(0, n);
        lengths += "<" + name + " " + name + "='1' " + name + " ='2'\t" + name + "\n= '3'/><" + name + "></" + name + "><" + name +
                   "\n></" + name + " ><" + name + "/>";
    }
    lengths += "</r>";
    struct Case { const char* name; std::string text; };
    const Case cases[] = {
        {"escapes", R"(<a x="&lt;&gt;&amp;&apos;&quot;" y='a&amp;b&amp;' z="&amp;amp;"/>)"},
        {"both quotes, each holding the other", R"(<a x='say "hi"' y="it's"/>)"},
        {"spaces around '=' and between attributes", "<a x = \"1\"\n\ty\t=\n'2'\r\n z='3'  />"},
        {"self-closing and open/close elements", R"(<a><b/><c></c><d x="1"></d ><e x='1'/></a>)"},
        {"text, comments, CDATA and PIs inside are dropped",
         "<a>text &unknown; > ]]><!-- c -- - --><b/><![CDATA[<c/> ]] ]>]]><?pi <d/> ?><!----><?x?>tail<e/></a>"},
        {"declaration without encoding", "<?xml version=\"1.0\"?>\n<a/>"},
        {"declaration with encoding", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone='yes'?>\r\n<a/>"},
        {"spaces, comments and PIs around the root", " \t\r\n<!-- before --><?pi x?> <a/>\n<!-- after --> <?pi?>\n"},
        {"duplicate attribute names", R"(<a x="1" x="2" x=""/>)"},
        {"tabs and newlines in values become spaces", "<a x=\"\ta\nb\t&amp;\n\"/>"},
        {"markup characters in values", R"(<a x="<b>" y='>'/>)"},
        {"empty values", R"(<a x="" y=''><b z=""/></a>)"},
        {"names of every class", "<_:a-b.9\xc3\xa9 \xff:x-.1='1' \xc3\xa9=\"2\"><_:a-b.9\xc3\xa9/></_:a-b.9\xc3\xa9>"},
        {"long value and long text", "<a x=\"" + long_value + "\">" + long_text + "<b/></a>"},
        {"escapes, tabs, control bytes and the other quote past a value's first sixteen bytes",
         "<a x=\"0123456789abcdef\x01ghij'klmnop&amp;qrstuvwxyz0123\tX\" y='0123456789abcdefghij\"k'>"
         "0123456789abcdefghijklmnopqrstuvwxyz<b z='0123456789abcdef0123456789abcdef'/></a>"},
        {"deep nesting", deep},
        {"names of every length up to nine", lengths},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NodePtr direct = platform::ReadXmlDirect(c.text);
        ASSERT_NE(direct, nullptr);
        NodePtr parsed = platform::ReadXmlWithPugi(c.text, "case.xml");
        EXPECT_TRUE(platform::SameTree(*direct, *parsed));
        if (c.text.size() < 200) {
            EXPECT_EQ(Dump(*direct), Dump(*parsed));
        }
    }
    EXPECT_EQ(Dump(*platform::ReadXmlDirect(cases[0].text)), "a[x=<>&'\",y=a&b&,z=&amp;]");
    // Every name and value ends in place: a C string reads the same as the view.
    NodePtr root = platform::ReadXmlDirect(cases[2].text);
    for (const auto& [key, value] : root->Attributes()) {
        EXPECT_EQ(std::strlen(key.c_str()), key.size());
        EXPECT_EQ(std::strlen(value.c_str()), value.size());
    }
    EXPECT_EQ(std::strlen(root->Name().c_str()), 1u);
}

// The shipped documents are all plain: each is read directly, to pugixml's tree.
TEST(Xml, DirectReaderTakesTheShippedDocuments) {
    int files = 0;
    for (const char* folder : {"/data", "/packs"}) {
        const std::filesystem::path root = std::string(VELLORY_SOURCE_DATA) + folder;
        if (!std::filesystem::exists(root)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            if (entry.path().extension() != ".xml") continue;
            SCOPED_TRACE(entry.path().string());
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            NodePtr direct = platform::ReadXmlDirect(text);
            ASSERT_NE(direct, nullptr);
            EXPECT_TRUE(platform::SameTree(*direct, *platform::ReadXmlWithPugi(text, "shipped.xml")));
            ++files;
        }
    }
    EXPECT_GT(files, 10);
}

// Past the plain case the direct reader declines, leaving the text as it came, and ParseXml gives
// pugixml's own reading: its tree, or its message.
TEST(Xml, DirectReaderDeclinesAllButThePlainCase) {
    using namespace std::string_literals;
    struct Case { const char* name; std::string text; const char* outcome; };   // a tree, or "!" and a message
    const Case cases[] = {
        {"nothing", "", "!No document element found"},
        {"spaces only", "  \n", "!No document element found"},
        {"comment only", "<!-- x -->", "!No document element found"},
        {"mismatched end tag", "<a><b></a>", "!Start-end tags mismatch"},
        {"end tag longer than its start", "<a></ab>", "!Start-end tags mismatch"},
        {"unclosed element", "<a><b/>", "!Start-end tags mismatch"},
        {"truncated start tag", "<a", "!Error parsing start element tag"},
        {"space inside '/>'", "<a><b/ ></a>", "!Error parsing start element tag"},
        {"truncated value", "<a x='1", "!Error parsing element attribute"},
        {"unquoted value", "<a x=1/>", "!Error parsing element attribute"},
        {"no space between attributes", "<a x='1'y='2'/>", "!Error parsing element attribute"},
        {"name starting with a digit", "<1a/>", "!Could not determine tag type"},
        {"control byte in a name", "<a\x01/>", "!Error parsing start element tag"},
        {"unterminated comment", "<a><!-- x</a>", "!Error parsing comment"},
        {"unterminated CDATA", "<a><![CDATA[x</a>", "!Error parsing CDATA section"},
        {"unterminated PI", "<a><?pi x</a>", "!Error parsing document declaration/processing instruction"},
        {"stray end tag", "</a>", "!Start-end tags mismatch"},
        {"NUL in text", "<a>x\0y<b/></a>"s, "!Start-end tags mismatch"},
        {"NUL in a value", "<a x='1\0'/>"s, "!Error parsing element attribute"},
        {"NUL after the root", "<a/>\0<b/>"s, "a"},
        {"byte order mark", "\xef\xbb\xbf<a x='1'/>", "a[x=1]"},
        {"UTF-16", "\xff\xfe<\0a\0/\0>\0"s, "a"},
        {"Latin-1 declared", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a x=\"\xe9\"/>", "a[x=\xc3\xa9]"},
        {"encoding read at the first 'en'", "<?xml version=\"encoding='latin1'\" encoding=\"utf-8\"?><a x=\"\xe9\"/>", "a[x=\xc3\xa9]"},
        {"document type", "<!DOCTYPE a><a/>", "a"},
        {"carriage return in a value", "<a x='1\r\n2\r3'/>", "a[x=1 2 3]"},
        {"carriage return deep in a long value", "<a x='0123456789abcdefghij\r'/>", "a[x=0123456789abcdefghij ]"},
        {"numeric reference", "<a x='&#65;&#x42;'/>", "a[x=AB]"},
        {"other entity", "<a x='&foo; &amp'/>", "a[x=&foo; &amp]"},
        {"second root, after escapes and ends were read", "<a x='&amp;' y='\t1'><b/></a><c/>", "a[x=&,y= 1]{b}"},
        {"text after the root", "<a/>x", "a"},
        {"CDATA outside the root", "<a/><![CDATA[x]]>", "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::ReadXmlDirect(c.text), nullptr);
        const std::string outcome = c.outcome;
        if (outcome.starts_with("!")) {
            EXPECT_THAT([&] { platform::ParseXml(c.text, "case.xml"); },
                        ThrowsMessage<Error>(AllOf(StartsWith("Can't parse XML 'case.xml': "), HasSubstr(outcome.substr(1)))));
        } else {
            EXPECT_EQ(Dump(*platform::ParseXml(c.text, "case.xml")), outcome);
        }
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
