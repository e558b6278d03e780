// tests/support/shipped_strings.h: the shipped string files of every language, for tests that
// check a player never reads a raw key.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

namespace vellory::testing {

// The languages the language window offers; each ships its own strings.
inline const std::vector<std::string> kShippedLocales = {"en-US", "fr-FR", "de-DE", "ru-RU", "it-IT", "es-ES", "tr-TR"};

// Each key has a non-empty text in the default strings and in every shipped locale; a failure
// names the key and the language.
inline void ExpectKeysInEveryLanguage(const std::vector<std::string>& keys) {
    std::vector<std::pair<std::string, std::string>> files = {{"default", "/data/strings/strings.xml"}};
    for (const std::string& locale : kShippedLocales)
        files.emplace_back(locale, "/locales/" + locale + "/data/strings/strings.xml");
    for (const auto& [language, file] : files) {
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_file((std::string(VELLORY_SOURCE_DATA) + file).c_str()))
            << "no strings shipped for " << language << " (" << file << ")";
        for (const std::string& key : keys) {
            const auto node = doc.child("strings").find_child_by_attribute("string", "key", key.c_str());
            EXPECT_FALSE(std::string(node.attribute("value").as_string()).empty())
                << "key " << key << " has no text in " << language << " (" << file << ")";
        }
    }
}

}  // namespace vellory::testing
