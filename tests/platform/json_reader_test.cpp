// tests/platform/json_reader_test.cpp: the direct JSON reader against the library's: the same
// tree for every plain valid text, and nothing of its own for the rest.
#include <gtest/gtest.h>

#include <string>

#include "platform/error.h"
#include "platform/node.h"
#include "platform/node/json_reader.h"
#include "platform/node/same_tree.h"

namespace vellory {
namespace {

using namespace std::string_literals;
using platform::NodePtr;

TEST(JsonReader, BuildsTheLibraryTree) {
    const std::string deep = std::string(100000, '[') + "1" + std::string(100000, ']');
    const std::string cases[] = {
        R"({"level": 5, "n": -2, "x": 1.5, "a": 1e2, "b": 2.50, "c": -0.0, "d": -0, "e": 0, "f": 1E+2, "g": -3e-7})",
        R"({"id": 123456789012345678901234567890, "u": 18446744073709551615, "i": -9223372036854775809})",
        R"({"big": 1e400, "small": -2E+999, "t": true, "f": false, "gone": null, "kept": 1})",
        R"({"s": "a \"q\" \\ \/ \b\f\n\r\t \u00e9 \u0041 \ud83d\ude00 \u0000 end"})",
        "{\"raw\": \"\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80 \xef\xbf\xbf \xf4\x8f\xbf\xbf\"}",
        R"({"user": {"id": 7, "name": "Ann", "": "empty key", "e": ""}, "o": {}, "list": []})",
        R"({"bets": [{"id": 1}, {"id": 2}], "lines": [1, "two", true, null, "1e400", [3], {"k": 4}, 5]})",
        R"([{"event": "slot.spin", "win": 0}, {"event": "user.update", "money": 10}])",
        "  \t\r\n {  \"k\"\n:\t[ 1 ,2 , { } , [ ] ]\r\n, \"k\" : 2 }  \n",
        "42", "null", "true", "\"text\"", "-1.25e+3", "[]", "{}",
        deep,
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 80));
        NodePtr direct = platform::ReadJsonDirect(text);
        ASSERT_NE(direct, nullptr);
        EXPECT_TRUE(platform::SameTree(*direct, *platform::ReadJsonWithLibrary(text, "case.json")));
    }
}

// Every text the direct reader turns down goes to the library, which reads or refuses it as before.
TEST(JsonReader, LeavesTheRestToTheLibrary) {
    const std::string malformed[] = {
        "", " ", "{", "[", "[1,]", "[,1]", "{,}", R"({"a":})", R"({"a" 1})", R"({"a":1,})", "{} extra", "[1 2]",
        "{1: 2}", "01", "1.", ".5", "-", "+1", "1e", "1e+", "tru", "nul", "True", "'a'", "\"open",
        "\"\xff\"", "\"\xc0\xaf\"", "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"", "\"\xe6\x97\"", "\"a\tb\"",
        R"("\x")", R"("\u12")", R"("\ud800")", R"("\udc00")", R"("\ud800\u0041")", R"("\ud800x")",
        "[1]]", "{\"a\": 1}}", "[}", "{]",
    };
    for (const std::string& text : malformed) {
        SCOPED_TRACE(text);
        EXPECT_EQ(platform::ReadJsonDirect(text), nullptr);
        EXPECT_THROW(platform::ParseJson(text, "case.json"), Error);
    }
    // A byte order mark is not JSON of the plain kind: whatever the library makes of it stands.
    const std::string bom = "\xef\xbb\xbf[1]";
    EXPECT_EQ(platform::ReadJsonDirect(bom), nullptr);
    NodePtr by_library;
    try {
        by_library = platform::ReadJsonWithLibrary(bom, "bom.json");
    } catch (const Error&) {
    }
    if (by_library) EXPECT_TRUE(platform::SameTree(*platform::ParseJson(bom, "bom.json"), *by_library));
    else EXPECT_THROW(platform::ParseJson(bom, "bom.json"), Error);
}

}  // namespace
}  // namespace vellory
