// tests/support/shipped_strings.h: the shipped string files of every language, for tests that
// check a player never reads a raw key.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

namespace vellory::testing {

// Each key has a non-empty text in the default strings and in every shipped locale.
inline void ExpectKeysInEveryLanguage(const std::vector<std::string>& keys) {
    for (const char* file : {"/data/strings/strings.xml", "/locales/en-US/data/strings/strings.xml",
                             "/locales/de-DE/data/strings/strings.xml"}) {
        SCOPED_TRACE(file);
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_file((std::string(VELLORY_SOURCE_DATA) + file).c_str()));
        for (const std::string& key : keys) {
            const auto node = doc.child("strings").find_child_by_attribute("string", "key", key.c_str());
            EXPECT_FALSE(std::string(node.attribute("value").as_string()).empty()) << key;
        }
    }
}

}  // namespace vellory::testing
