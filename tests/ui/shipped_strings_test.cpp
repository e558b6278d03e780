// Every alert and battle notice the client raises reads as text, never as its key, in every
// shipped language.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/shipped_strings.h"

namespace {

// Nothing is scanned here. The keys are spelled out by hand, numbered families are expanded by
// loops, and the whole list goes to the shared check in one call at the end. A new alert whose key
// is built at run time has to be added here by hand.
TEST(ShippedStrings, AlertKeysInEveryLanguage) {
    std::vector<std::string> keys = {"CONNECTION_ERROR", "RECONNECT", "RECONNECTING", "CANCEL", "SHARE_IN_PROGRESS",
                                     "SHARE_PUBLISHED", "OK", "PURCHASING_PRODUCT_FAILED_LINE_1",
                                     "PURCHASING_PRODUCT_SUCCEEDED_LINE_1", "FRIENDS_INVITE_IN_PROGRESS",
                                     "BATTLE_INFO_WINDOW.PRIZE_TITLE", "PLEASE_WAIT_GAME_DOWNLOADING_PROGRESS"};
    // This family counts from 0 and has no underscore before the number: LINE0, LINE1, LINE2.
    for (int i = 0; i < 3; ++i) keys.push_back("PLEASE_WAIT_GAME_DOWNLOADING_LINE" + std::to_string(i));
    for (int i = 1; i <= 5; ++i) {
        const std::string n = std::to_string(i);
        // The first three prefixes take the number directly, as in DOWNLOADING_ERROR_LINE1, while
        // the last brings its own underscore, as in LOGIN_ERROR_LINE_1. Four prefixes by five
        // numbers give 20 keys.
        for (const char* prefix : {"SERVER_UPDATING_ERROR_LINE", "BATTLES_LOCKED_ERROR_LINE", "DOWNLOADING_ERROR_LINE",
                                   "LOGIN_ERROR_LINE_"})
            keys.push_back(prefix + n);
    }
    const std::string notice = "BATTLE_INFO_WINDOW.";
    // Each kind has one title and three lines, so five kinds add 20 keys, such as
    // BATTLE_INFO_WINDOW.LEVEL_UP_LINE_2.
    for (const char* kind : {"LEVEL_UP", "NEW_GAME", "NEW_BATTLE", "ACHIEVEMENT", "ACHIEVEMENT_GROUP"}) {
        keys.push_back(notice + kind + "_TITLE");
        for (int i = 1; i <= 3; ++i) keys.push_back(notice + kind + "_LINE_" + std::to_string(i));
    }
    for (int i = 1; i <= 3; ++i) {
        const std::string n = std::to_string(i);
        keys.push_back(notice + "PRIZE_LINE_" + n);
        keys.push_back(notice + "TOP_TITLE_" + n);
        // The outer number comes first: i = 2 and k = 3 give TOP_LINE_2_3, nine keys in all.
        for (int k = 1; k <= 3; ++k) keys.push_back(notice + "TOP_LINE_" + n + "_" + std::to_string(k));
        // Rating names count from 0, so i = 1 to 3 asks for RATING_NAME_0 to RATING_NAME_2.
        keys.push_back("WINNER_OF_BEST_PLAYER.RATING_NAME_" + std::to_string(i - 1));
    }
    vellory::testing::ExpectKeysInEveryLanguage(keys);
}

// Every key the client's own code hands to the localization (alerts, notifications, dialogs),
// found in its sources, has a text in every shipped language: a key no file has reaches the
// player raw. Keys built at run time (a prefix and a number) are listed by the test above.
TEST(ShippedStrings, EveryKeyTheCodeWritesInEveryLanguage) {
    namespace fs = std::filesystem;
    // The source root is taken as the parent of the data folder. The macro's path must not end in
    // a slash, because parent_path would then only strip the slash and stay inside the data
    // folder.
    const fs::path source = fs::path(VELLORY_SOURCE_DATA).parent_path();
    // The first letter is left off "ocalize" so that both capital and small spellings match, also
    // at the end of a longer name. The closing bracket must follow the literal, so a call that
    // appends a number to a prefix is not taken. The "re" delimiter is needed because the pattern
    // itself contains a bracket followed by a quote, which would end a plain raw string.
    const std::regex localized(R"re((?:ocali[sz]ed?|GetLocalizedString|Localize[d]?|localize)\(\s*"([A-Z][A-Z0-9_]*(?:\.[A-Z0-9_]+)*)"\s*\))re");
    // These families are picked up wherever the literal stands, not only inside a localizing call.
    // The last character must be a letter or digit, so a bare prefix such as
    // "INFO_WINDOW.HAPPY_HOUR_TEXT_TOP_" is passed over.
    const std::regex listed(R"re("((?:LOCAL_NOTIFICATION_ALERT|INFO_WINDOW|ACTION_ENDED_WINDOW)\.[A-Z0-9_]*[A-Z0-9])")re");
    // The quote must follow FORMAT at once, so prefixes that still await a number, like
    // "SHARE_TOP_MESSAGE_FORMAT_", do not match.
    const std::regex share(R"re("(SHARE_[A-Z0-9_]*_FORMAT)")re");
    // A set, because the same key may be found in several files or by more than one pattern.
    std::set<std::string> keys;
    // A folder missing from disk makes the iterator throw, which fails the test instead of quietly
    // narrowing the scan. A new source folder must be added to this list to be covered.
    for (const char* folder : {"core", "online", "screens", "ui", "slot_machine", "app"}) {
        for (const auto& entry : fs::recursive_directory_iterator(source / folder)) {
            const std::string ext = entry.path().extension().string();
            if (ext != ".cpp" && ext != ".h") continue;
            std::ifstream in(entry.path());
            // The extra brackets around the first iterator keep this from being parsed as a
            // function declaration.
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // Each pattern must keep exactly one capturing group holding the key, since group 1 is
            // what gets stored for all three.
            for (const std::regex* re : {&localized, &listed, &share})
                for (std::sregex_iterator it(text.begin(), text.end(), *re), end; it != end; ++it) keys.insert((*it)[1]);
        }
    }
    // Guards the scan itself: with a broken pattern the set could be empty and the check below
    // would have nothing to fail on. FRIENDS_INVITED and CONNECTION_ERROR can only come from the
    // first pattern; the others may also come from the second or third.
    for (const char* expected : {"FRIENDS_INVITED", "LOCAL_NOTIFICATION_ALERT.NO_LOGIN_3_DAYS",
                                 "LOCAL_NOTIFICATION_ALERT.BONUS_ACTIVE", "CONNECTION_ERROR",
                                 "SHARE_NEW_LEVEL_MESSAGE_FORMAT"})
        EXPECT_TRUE(keys.count(expected)) << "the scan misses " << expected;
    vellory::testing::ExpectKeysInEveryLanguage(std::vector<std::string>(keys.begin(), keys.end()));
}

}  // namespace

namespace {

// The battle windows' layout keys and the keys their code writes read as text in every language.
TEST(ShippedStrings, BattleWindowKeysInEveryLanguage) {
    // Keys set from code, which the pass over the layouts' Text attributes below would not find.
    std::vector<std::string> keys = {"BATTLE_SEARCH.POWER_UPS_3_1", "BATTLE_SEARCH.POWER_UPS_3_2",
                                     "BATTLE_SEARCH.POWER_UPS_3_1_PHONE", "BATTLE_SEARCH.POWER_UPS_3_2_PHONE",
                                     "BATTLE_SEARCH.POWER_UPS_3_3_PHONE", "BATTLE_INVITE.TIME_SUFFIX",
                                     "BATTLE_RESULT.WIN_TITLE", "BATTLE_RESULT.WIN_TITLE_INTERRUPTED",
                                     "BATTLE_RESULT.WIN_TITLE_INTERRUPTED_PHONE", "BATTLE.OPPONENT_LEAVE_ALERT"};
    for (int i = 1; i <= 3; ++i) keys.push_back("BATTLES_WINDOW.BATTLE_" + std::to_string(i) + "_TITLE");
    for (const char* stem : {"battle_search_window", "battle_invite_window", "battle_result_window", "battle_leave_window"}) {
        pugi::xml_document doc;
        const std::string file = std::string(VELLORY_SOURCE_DATA) + "/data/animations/" + stem + ".xml";
        // Stops the whole test at a file that does not load, since its keys would be absent from
        // the list.
        ASSERT_TRUE(doc.load_file(file.c_str())) << file;
        // Only TextLine elements directly under the root are read. A missing or empty Text
        // attribute reads as "" and is skipped, because such a line names no key.
        for (pugi::xml_node line : doc.child("AnimationScreenPart").children("TextLine"))
            if (*line.attribute("Text").as_string()) keys.push_back(line.attribute("Text").as_string());
    }
    // The hand-written part holds 13 keys, so at least 38 must have come from the layouts. If the
    // root or element name stopped matching, the loops would add nothing and this would fail.
    EXPECT_GT(keys.size(), 50u);
    vellory::testing::ExpectKeysInEveryLanguage(keys);
}

}  // namespace

namespace {

// The options window, the logout alert and the account notices: their layout keys and the keys
// their code writes.
TEST(ShippedStrings, OptionsAndAccountNoticeKeysInEveryLanguage) {
    std::vector<std::string> keys = {"OPTIONS.SOUNDS_ON", "OPTIONS.SOUNDS_OFF", "OPTIONS.CONNECT", "OPTIONS.CHANGE_ACCOUNT",
                                     "LOBBY.LOGOUT_OK", "LOBBY.LOGOUT_LINE1", "HELLO_USER.TITLE", "OK", "LOBBY_OPTIONS"};
    for (int i = 1; i <= 3; ++i) {
        keys.push_back("CHANGE_FB_ACCOUNT_LINE_" + std::to_string(i));
        keys.push_back("HELLO_USER.TEXT_1_" + std::to_string(i));
    }
    for (int i = 1; i <= 5; ++i) keys.push_back("CHANGE_LANGUAGE.LINE_" + std::to_string(i));
    // HELLO_USER.TEXT_1 from this loop and HELLO_USER.TEXT_1_1 from the one above are separate
    // keys.
    for (int i = 1; i <= 4; ++i) keys.push_back("HELLO_USER.TEXT_" + std::to_string(i));
    for (const char* stem : {"options_window", "data_transfer_window", "locked_functionality_window",
                             "info_social_connecting_window", "locked_functionality_friends_window"}) {
        pugi::xml_document doc;
        const std::string file = std::string(VELLORY_SOURCE_DATA) + "/data/animations/" + stem + ".xml";
        ASSERT_TRUE(doc.load_file(file.c_str())) << file;
        for (pugi::xml_node line : doc.child("AnimationScreenPart").children("TextLine"))
            if (*line.attribute("Text").as_string()) keys.push_back(line.attribute("Text").as_string());
    }
    vellory::testing::ExpectKeysInEveryLanguage(keys);
}

// The promotion and bonus dialogs' texts, those the code writes and those their layouts name.
TEST(ShippedStrings, PromotionWindowKeysInEveryLanguage) {
    // No layout is read here, unlike in the two tests above: a text added to one of these layouts
    // must also be added to this list.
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
    // Two titles of four parts each, from TITLE_1_1 to TITLE_2_4.
    for (int k = 1; k <= 4; ++k) {
        keys.push_back("INFO_WINDOW.HAPPY_HOUR_TITLE_1_" + std::to_string(k));
        keys.push_back("INFO_WINDOW.HAPPY_HOUR_TITLE_2_" + std::to_string(k));
    }
    for (int i = 1; i <= 3; ++i) keys.push_back("INFO_WINDOW.ACTION_IS_OVER_TEXT_" + std::to_string(i));
    for (int i = 1; i <= 5; ++i) keys.push_back("BONUS_GOOGLE.TEXT_LINE_" + std::to_string(i));
    vellory::testing::ExpectKeysInEveryLanguage(keys);
}

}  // namespace

namespace {

// A share's texts in every language: each key the share operations build has a text, and a
// description names only the placeholders its operation fills (a stray one reaches the
// network's post raw); the messages take their two whole numbers through "%d".
TEST(ShippedStrings, ShareTextsAndTheirPlaceholders) {
    // Each key is paired with the placeholders its text may name, braces included because the
    // matches are compared whole. The set is an upper bound: a text may leave some out. Spelling
    // counts, as the leader text takes {ratingName} but the top texts take {rating_name}.
    std::vector<std::pair<std::string, std::set<std::string>>> descriptions = {
        {"SHARE_NEW_LEVEL_DESCRIPTION_FORMAT", {"{userName}", "{coins}", "{level}"}},
        {"SHARE_FIVE_IN_ROW_DESCRIPTION_FORMAT", {"{userName}", "{coins}"}},
        {"SHARE_BONUS_ENDED_DESCRIPTION_FORMAT", {"{userName}", "{coins}", "{bonusName}"}},
        {"SHARE_MEGA_BONUS_DESCRIPTION_FORMAT", {"{userName}", "{coins}"}},
        {"SHARE_ACHIEVEMENT_GROUP_DESCRIPTION_FORMAT", {"{userName}", "{coins}", "{groupName}"}},
        {"SHARE_LEADER_WIN_DESCRIPTION_FORMAT", {"{userName}", "{ratingName}", "{place}"}},
        {"SHARE_TOP_DESCRIPTION_FORMAT_1", {"{userName}", "{rating_name}", "{place}"}},
        {"SHARE_TOP_DESCRIPTION_FORMAT_2", {"{userName}", "{rating_name}", "{place}"}},
        {"SHARE_TOP_DESCRIPTION_FORMAT_3", {"{userName}", "{rating_name}", "{place}"}},
        {"SHARE_BATTLE_WIN_DESCRIPTION_FORMAT", {"{userName}"}},
    };
    // The achievements of the shipped groups: five groups of five.
    for (int id = 1; id <= 25; ++id)
        descriptions.push_back({"SHARE_ACHIEVEMENT_" + std::to_string(id) + "_DESCRIPTION_FORMAT", {"{userName}", "{money}", "{x}"}});
    std::vector<std::string> messages = {"SHARE_NEW_LEVEL_MESSAGE_FORMAT", "SHARE_FIVE_IN_ROW_MESSAGE_FORMAT",
                                         "SHARE_BONUS_ENDED_MESSAGE_FORMAT", "SHARE_MEGA_BONUS_MESSAGE_FORMAT"};
    // Group messages end in 5 or 105, single achievements in 6 or 106, so the two lists of
    // suffixes must stay apart.
    for (const char* type : {"5", "105"}) messages.push_back(std::string("SHARE_ACHIEVEMENT_GROUP_MESSAGE_FORMAT_") + type);
    for (const char* type : {"6", "106"}) messages.push_back(std::string("SHARE_ACHIEVEMENT_MESSAGE_FORMAT_") + type);
    for (const char* kind : {"1", "2"}) {
        messages.push_back(std::string("SHARE_LEADER_WIN_MESSAGE_FORMAT_") + kind);
        messages.push_back(std::string("SHARE_TOP_MESSAGE_FORMAT_") + kind);
    }
    // A copy, because messages is walked alone further down. With the 35 descriptions added to 12
    // messages, 47 keys are checked. This check is needed besides the loops below, where a missing
    // key reads as "" and matches nothing.
    std::vector<std::string> keys = messages;
    for (const auto& [key, names] : descriptions) keys.push_back(key);
    vellory::testing::ExpectKeysInEveryLanguage(keys);

    // A directive is a percent sign and the one character after it, so "%s" is caught, and "%5d"
    // or "%1$d" is cut to "%5" or "%1" and fails too.
    const std::regex placeholder(R"(\{[A-Za-z_]+\})"), directive(R"(%[^%])");
    // The base strings come first, then one file for each shipped locale; the paths start with a
    // slash because they are appended to the data folder.
    std::vector<std::string> files = {"/data/strings/strings.xml"};
    for (const std::string& locale : vellory::testing::kShippedLocales)
        files.push_back("/locales/" + locale + "/data/strings/strings.xml");
    for (const std::string& file : files) {
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_file((std::string(VELLORY_SOURCE_DATA) + file).c_str())) << file;
        // Returns a copy of the value, or "" when the key or its value is absent. It refers to the
        // current document, so it is only usable within this pass of the loop.
        auto text = [&doc](const std::string& key) {
            return std::string(doc.child("strings").find_child_by_attribute("string", "key", key.c_str())
                                   .attribute("value").as_string());
        };
        for (const auto& [key, names] : descriptions) {
            // The text needs a name of its own: the regex iterator points into the string and
            // would dangle on a temporary.
            const std::string t = text(key);
            // For example, {coins} in the battle-win text is reported, since that entry allows
            // only {userName}.
            for (std::sregex_iterator it(t.begin(), t.end(), placeholder), end; it != end; ++it)
                EXPECT_TRUE(names.count(it->str())) << key << " in " << file << " names " << it->str();
        }
        for (const std::string& key : messages) {
            const std::string t = text(key);
            for (std::sregex_iterator it(t.begin(), t.end(), directive), end; it != end; ++it)
                EXPECT_EQ(it->str(), "%d") << key << " in " << file;
        }
    }
}

}  // namespace
