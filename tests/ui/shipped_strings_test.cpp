// Every alert the client raises reads as text, never as its key, in every shipped language.
#include <gtest/gtest.h>

#include "tests/support/shipped_strings.h"

namespace {

TEST(ShippedStrings, AlertKeysInEveryLanguage) {
    std::vector<std::string> keys = {"CONNECTION_ERROR", "RECONNECT", "RECONNECTING", "CANCEL", "SHARE_IN_PROGRESS",
                                     "SHARE_PUBLISHED"};
    for (int i = 1; i <= 5; ++i) {
        keys.push_back("SERVER_UPDATING_ERROR_LINE" + std::to_string(i));
        keys.push_back("BATTLES_LOCKED_ERROR_LINE" + std::to_string(i));
    }
    vellory::testing::ExpectKeysInEveryLanguage(keys);
}

}  // namespace
