// Every alert the client raises reads as text, never as its key, in every shipped language.
#include <gtest/gtest.h>

#include <pugixml.hpp>

namespace {

TEST(ShippedStrings, AlertKeysInEveryLanguage) {
    std::vector<std::string> keys = {"CONNECTION_ERROR", "RECONNECT", "RECONNECTING", "CANCEL", "SHARE_IN_PROGRESS",
                                     "SHARE_PUBLISHED"};
    for (int i = 1; i <= 5; ++i) {
        keys.push_back("SERVER_UPDATING_ERROR_LINE" + std::to_string(i));
        keys.push_back("BATTLES_LOCKED_ERROR_LINE" + std::to_string(i));
    }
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

}  // namespace
