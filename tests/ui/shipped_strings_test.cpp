// Every alert and battle notice the client raises reads as text, never as its key, in every
// shipped language.
#include <gtest/gtest.h>

#include "tests/support/shipped_strings.h"

namespace {

TEST(ShippedStrings, AlertKeysInEveryLanguage) {
    std::vector<std::string> keys = {"CONNECTION_ERROR", "RECONNECT", "RECONNECTING", "CANCEL", "SHARE_IN_PROGRESS",
                                     "SHARE_PUBLISHED", "OK", "PURCHASING_PRODUCT_FAILED_LINE_1",
                                     "PURCHASING_PRODUCT_SUCCEEDED_LINE_1", "FRIENDS_INVITE_IN_PROGRESS",
                                     "BATTLE_INFO_WINDOW.PRIZE_TITLE", "PLEASE_WAIT_GAME_DOWNLOADING_PROGRESS"};
    for (int i = 0; i < 3; ++i) keys.push_back("PLEASE_WAIT_GAME_DOWNLOADING_LINE" + std::to_string(i));
    for (int i = 1; i <= 5; ++i) {
        const std::string n = std::to_string(i);
        for (const char* prefix : {"SERVER_UPDATING_ERROR_LINE", "BATTLES_LOCKED_ERROR_LINE", "DOWNLOADING_ERROR_LINE",
                                   "LOGIN_ERROR_LINE_"})
            keys.push_back(prefix + n);
    }
    const std::string notice = "BATTLE_INFO_WINDOW.";
    for (const char* kind : {"LEVEL_UP", "NEW_GAME", "NEW_BATTLE", "ACHIEVEMENT", "ACHIEVEMENT_GROUP"}) {
        keys.push_back(notice + kind + "_TITLE");
        for (int i = 1; i <= 3; ++i) keys.push_back(notice + kind + "_LINE_" + std::to_string(i));
    }
    for (int i = 1; i <= 3; ++i) {
        const std::string n = std::to_string(i);
        keys.push_back(notice + "PRIZE_LINE_" + n);
        keys.push_back(notice + "TOP_TITLE_" + n);
        for (int k = 1; k <= 3; ++k) keys.push_back(notice + "TOP_LINE_" + n + "_" + std::to_string(k));
        keys.push_back("WINNER_OF_BEST_PLAYER.RATING_NAME_" + std::to_string(i - 1));
    }
    vellory::testing::ExpectKeysInEveryLanguage(keys);
}

}  // namespace

namespace {

// The battle windows' layout keys and the keys their code writes read as text in every language.
TEST(ShippedStrings, BattleWindowKeysInEveryLanguage) {
    std::vector<std::string> keys = {"BATTLE_SEARCH.POWER_UPS_3_1", "BATTLE_SEARCH.POWER_UPS_3_2",
                                     "BATTLE_SEARCH.POWER_UPS_3_1_PHONE", "BATTLE_SEARCH.POWER_UPS_3_2_PHONE",
                                     "BATTLE_SEARCH.POWER_UPS_3_3_PHONE", "BATTLE_INVITE.TIME_SUFFIX",
                                     "BATTLE_RESULT.WIN_TITLE", "BATTLE_RESULT.WIN_TITLE_INTERRUPTED",
                                     "BATTLE_RESULT.WIN_TITLE_INTERRUPTED_PHONE", "BATTLE.OPPONENT_LEAVE_ALERT"};
    for (int i = 1; i <= 3; ++i) keys.push_back("BATTLES_WINDOW.BATTLE_" + std::to_string(i) + "_TITLE");
    for (const char* stem : {"battle_search_window", "battle_invite_window", "battle_result_window", "battle_leave_window"}) {
        pugi::xml_document doc;
        const std::string file = std::string(VELLORY_SOURCE_DATA) + "/data/animations/" + stem + ".xml";
        ASSERT_TRUE(doc.load_file(file.c_str())) << file;
        for (pugi::xml_node line : doc.child("AnimationScreenPart").children("TextLine"))
            if (*line.attribute("Text").as_string()) keys.push_back(line.attribute("Text").as_string());
    }
    EXPECT_GT(keys.size(), 50u);
    vellory::testing::ExpectKeysInEveryLanguage(keys);
}

}  // namespace

namespace {

// The promotion and bonus dialogs' texts, those the code writes and those their layouts name.
TEST(ShippedStrings, PromotionWindowKeysInEveryLanguage) {
    std::vector<std::string> keys = {"INFO_WINDOW.BUY_CHIPS", "LOBBY.MEGA_BONUS_COLLECT", "LOBBY.TAKE_GIFT_SPIN", "CLOSE",
                                     "INFO_WINDOW.PLAY", "INFO_WINDOW.HAPPY_HOUR_TITLE_SALE",
                                     "INFO_WINDOW.HAPPY_HOUR_LEVEL_1", "INFO_WINDOW.HAPPY_HOUR_LEVEL_2",
                                     "INFO_WINDOW.HAPPY_HOUR_TIME_BEFORE_CLOSURE", "TIME_FORMAT_DAY_SUFFIX",
                                     "INFO_WINDOW.GET_COINS_TITLE", "INFO_WINDOW.GET_COINS_TEXT_2",
                                     "INFO_WINDOW.GET_COINS_TEXT_3", "INFO_WINDOW.ACTION_IS_OVER_TITLE",
                                     "BONUS_GOOGLE.TITLE", "BONUS_GOOGLE.BUTTON"};
    for (int i = 1; i <= 2; ++i) {
        keys.push_back("INFO_WINDOW.HAPPY_HOUR_TITLE_DAY_OR_HOUR_" + std::to_string(i));
        keys.push_back("INFO_WINDOW.HAPPY_HOUR_TEXT_TOP_" + std::to_string(i));
    }
    for (int k = 1; k <= 4; ++k) {
        keys.push_back("INFO_WINDOW.HAPPY_HOUR_TITLE_1_" + std::to_string(k));
        keys.push_back("INFO_WINDOW.HAPPY_HOUR_TITLE_2_" + std::to_string(k));
    }
    for (int i = 1; i <= 3; ++i) keys.push_back("INFO_WINDOW.ACTION_IS_OVER_TEXT_" + std::to_string(i));
    for (int i = 1; i <= 5; ++i) keys.push_back("BONUS_GOOGLE.TEXT_LINE_" + std::to_string(i));
    vellory::testing::ExpectKeysInEveryLanguage(keys);
}

}  // namespace
