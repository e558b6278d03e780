// tests/core/url_helpers_test.cpp: URL parameters, escaping, cache file names, path pieces
// (core/helpers/url_helpers.h).
#include "core/helpers/url_helpers.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/log_oracle.h"

namespace vellory {
namespace {

TEST(GetRequestParam, FindsOnlyWholeParameterNames) {
    struct Case {
        const char* request;
        const char* param;
        std::optional<std::string> expected;
    };
    // A name counts here only right after "?", "#" or "&", so the "id" in "my_id" and the
    // "user_id" that follows "=" are passed over and the search goes on. An empty value still
    // counts as found: "x=" before "&" gives "", which is not the same as std::nullopt.
    const Case cases[] = {
        {"x#user_id=42&expires_in=5", "user_id", "42"},
        {"x#user_id=42&expires_in=5", "expires_in", "5"},
        {"app://open?token=abc#frag", "token", "abc"},     // ends at "#"
        {"a?x=1&state=a%20b&y", "state", "a%20b"},          // no percent decoding
        {"a?x=&y=2", "x", ""},
        {"a?my_id=1&id=2", "id", "2"},                       // skips the match inside "my_id"
        {"a?x=user_id=7&user_id=8", "user_id", "8"},         // and one inside a value
        {"a?b=1", "b", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.request) + " / " + c.param);
        // Each case gets its own log, made before the call, so lines from one case cannot count
        // against the next.
        testing::LogOracle log;
        EXPECT_EQ(GetRequestParam(c.request, c.param), c.expected);
        EXPECT_TRUE(log.Lines().empty()) << log.Joined();
    }
}

// A miss (also one only found inside another name, or at the very start) logs one line.
TEST(GetRequestParam, MissingParameterIsAbsentAndLogged) {
    struct Case {
        const char* request;
        const char* param;
    };
    const Case cases[] = {
        {"x#user_id=42&expires_in=5", "id"},
        {"user_id=42", "user_id"},
        {"a?b=1", "c"},
        {"", "c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.request) + " / " + c.param);
        testing::LogOracle log;
        EXPECT_EQ(GetRequestParam(c.request, c.param), std::nullopt);
        // Comparing the whole list also fails on a second line or on extra text around the name.
        EXPECT_EQ(log.Lines(), std::vector<std::string>{std::string("No ") + c.param + " !!!!!!"});
    }
}

TEST(GetPercentEscapedUrl, EscapesControlAndHighBytesThenSpaces) {
    // "%" and "+" pass through untouched, so "%41" is not escaped a second time to "%2541".
    EXPECT_EQ(GetPercentEscapedUrl("http://h/a b?x=1&y=%41+z"), "http://h/a+b?x=1&y=%41+z");
    EXPECT_EQ(GetPercentEscapedUrl(std::string("\x01\x1f\x7f ~", 5)), "%01%1F%7F+~");
    EXPECT_EQ(GetPercentEscapedUrl("caf\xc3\xa9"), "caf%C3%A9");
    // The explicit length keeps the zero byte in the string; built from the bare literal, it would
    // end after "a".
    EXPECT_EQ(GetPercentEscapedUrl(std::string("a\0b", 3)), "a%00b");
}

TEST(UrlToFileName, ReplacesEveryUnsafeCharacter) {
    // Each replaced character gives its own underscore and runs are not merged: "://" becomes
    // "___".
    EXPECT_EQ(UrlToFileName("http://img.host/p q/a.png?s=1&t=%20"), "http___img.host_p_q_a.png_s=1_t=_20");
    EXPECT_EQ(UrlToFileName("caf\xc3\xa9\t\x7f"), "caf____");
    EXPECT_EQ(UrlToFileName("a.b-c_d+e=f"), "a.b-c_d+e=f");
}

// Server photo URLs must not give names that leave the cache folder.
TEST(UrlToFileName, NeverNamesAFolderOutsideTheCache) {
    struct Case {
        const char* url;
        const char* expected;
    };
    const Case cases[] = {
        {"..\\..\\secret", ".._.._secret"},
        {"a\\b", "a_b"},
        {"..", "_"},
        {".", "_"},
        {"", "_"},
        {"../x", ".._x"},
        {"...", "..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const std::string name = UrlToFileName(c.url);
        EXPECT_EQ(name, c.expected);
        EXPECT_EQ(name.find_first_of("/\\"), std::string::npos);
    }
}

TEST(UrlToFileName, KeepsTheLast200CharactersAfterReplacing) {
    // The loop grows the 9 characters by tens to 309; the cut to 296 plus "/end" makes exactly
    // 300. The last 200 therefore start at index 100: 196 untouched digits, then "_end". Replacing
    // keeps the length, so indexes into url still fit the name.
    std::string url = "http://h/";
    while (url.size() < 300) url += "0123456789";
    url.resize(296);
    url += "/end";   // the replacement lands inside the kept tail
    const std::string name = UrlToFileName(url);
    ASSERT_EQ(name.size(), 200u);
    EXPECT_EQ(name, url.substr(100, 196) + "_end");
    EXPECT_EQ(UrlToFileName(std::string(200, 'a')), std::string(200, 'a'));
    // A tail of dots is kept as it is: only a whole name of "." or ".." is unsafe.
    EXPECT_EQ(UrlToFileName("x/" + std::string(200, '.')), std::string(200, '.'));
}

TEST(PathPieces, SplitAsTheLoaderAndImageCacheExpect) {
    struct Case {
        const char* path;
        const char* last;
        const char* extension;
        const char* without_extension;
    };
    // The extension is what follows the last dot once the query is cut off, or all that remains
    // when there is no dot: "p?q=a.b" is cut to "p", which comes back whole. Removing the
    // extension instead cuts at the last dot of the full text, query included, giving "p?q=a".
    // Neither stops at a slash, so "dir.v2/file" splits into "dir" and "v2/file".
    const Case cases[] = {
        {"img.png?size=2", "img.png?size=2", "png", "img"},
        {"README", "README", "README", "README"},
        {"a/b/", "", "a/b/", "a/b/"},
        {"dir.v2/file", "file", "v2/file", "dir"},
        {"x/games_resources.xml", "games_resources.xml", "xml", "x/games_resources"},
        {"p?q=a.b", "p?q=a.b", "p", "p?q=a"},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(GetLastPathComponent(c.path), c.last);
        EXPECT_EQ(GetPathExtension(c.path), c.extension);
        EXPECT_EQ(GetPathWithoutExtension(c.path), c.without_extension);
    }
}

}  // namespace
}  // namespace vellory
