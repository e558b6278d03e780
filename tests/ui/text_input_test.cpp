// The text input: keys as the platform hands them, and the editable field over a visible line.
#include "ui/text_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/error.h"
#include "tests/support/log_oracle.h"

namespace vellory {
namespace {

using ui::AdvancedText;
using ui::TextLineInput;
using ui::TextLineType;

class TextInputTest : public ::testing::Test {
protected:
    TextInputTest() {
        platform::KeyboardReceiver r;
        r.key = [this](int code) { input.NewCharcode(code); };
        r.text = [this](const std::string& t) { input.NewText(t); };
        r.hidden = [this] { input.OnKeyboardHidden(); };
        keyboards.SetReceiver(r);
    }
    std::shared_ptr<AdvancedText> Field(std::optional<double> max_len = std::nullopt,
                                        std::shared_ptr<platform::TextLine> line = nullptr) {
        if (!line) line = visible;
        ui::AdvancedTextServices s{&input, &keyboards, [this] { return ui_timer; }};
        return std::make_shared<AdvancedText>(s, line, max_len);
    }
    void Wait(double seconds) {
        clock.Advance(seconds);
        ui_timer->Update();
    }
    void Type(const std::string& ascii) {
        for (char c : ascii) keyboards.Type(static_cast<unsigned char>(c));
    }

    testing::LogOracle log;
    platform::ManualClockSource clock;
    TimerPtr ui_timer = Timer::Create(clock, false, true);
    platform::HeadlessKeyboards keyboards;
    TextLineInput input;
    std::shared_ptr<platform::TextLine> visible = platform::TextLine::Create("edit");
};

// The input alone: one line, its callbacks, its keys.
TEST_F(TextInputTest, KeysOnTheOneInput) {
    auto line = platform::TextLine::Create("line");
    std::vector<std::string> edits, stops;
    struct Case {
        const char* name;
        std::string start;
        std::vector<long long> codes;
        std::optional<double> max_len;
        std::string text;
        int edit_calls;
    };
    const Case cases[] = {
        {"backspace over a two-byte letter leaves the ASCII one", "a\xC3\xA9", {8}, {}, "a", 1},
        {"backspace on an empty line changes nothing but still edits", "", {8}, {}, "", 1},
        {"backspace over a text of continuation bytes empties it", "\x80\x80", {8}, {}, "", 1},
        {"codes below 32 are dropped, 127 is a character", "", {9, 27, 0, -5, 127}, {}, "\x7F", 1},
        {"maximum 3 takes a fourth character, refuses the fifth", "", {'a', 'b', 'c', 'd', 'e'}, 3, "abcd", 4},
        {"a maximum that is no positive number is no limit", "", {'a', 'b'}, 0, "ab", 2},
        {"UTF-8 encoding by code", "", {0x20AC, 0x1F600, 0x200000, 0x7FF}, {}, "\xE2\x82\xAC\xF0\x9F\x98\x80?\xDF\xBF", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        edits.clear();
        line->SetText(c.start);
        input.Start(line, c.max_len, [&](const std::string& t) { stops.push_back(t); },
                    [&](const std::string& t) { edits.push_back(t); }, nullptr);
        for (long long code : c.codes) input.NewCharcode(code);
        EXPECT_EQ(line->Text(), c.text);
        EXPECT_EQ(static_cast<int>(edits.size()), c.edit_calls);
    }
    // Enter ends it: the stop callback has the text, no edit follows; later keys are dropped.
    stops.clear();
    edits.clear();
    line->SetText("hi");
    input.Start(line, {}, [&](const std::string& t) { stops.push_back(t); },
                [&](const std::string& t) { edits.push_back(t); }, nullptr);
    EXPECT_EQ(stops.size(), 1u);   // the previous input ended first
    input.NewText("!x");           // a text key: the code of its first byte
    input.NewCharcode(13);
    EXPECT_EQ(stops.back(), "hi!");
    EXPECT_EQ(edits.size(), 1u);
    EXPECT_FALSE(input.Online());
    input.NewCharcode('z');
    EXPECT_EQ(line->Text(), "hi!");
    EXPECT_FALSE(input.Stop().has_value());
}

// Field B started while field A edits: A ends (its caret stops, its placeholder returns) first.
TEST_F(TextInputTest, StartingAnotherFieldEndsTheFirst) {
    auto a = Field();
    auto other = platform::TextLine::Create("other");
    auto b = Field(std::nullopt, other);
    a->SetPlaceholder("name?");
    int a_ended = 0;
    a->SetOnEndEdit([&] { ++a_ended; });
    a->StartInput();
    ASSERT_EQ(keyboards.made().size(), 1u);
    EXPECT_TRUE(keyboards.made()[0]->shown);
    Wait(0.25);
    EXPECT_EQ(visible->Text(), "|");
    b->StartInput();
    EXPECT_EQ(a_ended, 1);
    EXPECT_FALSE(a->blinking());
    EXPECT_FALSE(keyboards.made()[0]->shown);
    EXPECT_EQ(visible->Text(), "name?");
    EXPECT_TRUE(a->IsInputStarted());   // any input, not only its own
    Type("ok");
    EXPECT_EQ(b->Text(), "ok");
    EXPECT_EQ(a->Text(), "");
    keyboards.Close();   // the player closes the keyboard
    EXPECT_FALSE(b->IsInputStarted());
    EXPECT_EQ(other->Text(), "ok");
}

// The caret: first shown 0.25 s after the start, then blinking with a period of 0.5 s.
TEST_F(TextInputTest, CaretBlinksAndPasswordMasks) {
    auto field = Field();
    field->SetIsPassword(true);
    field->SetText("ab\xC3\xA9");
    EXPECT_EQ(visible->Text(), "****");   // a star a byte
    field->StartInput();
    EXPECT_EQ(visible->Text(), "****");
    const struct {
        double at;
        double caret_alpha;
    } steps[] = {{0.25, 0}, {0.5, 1}, {0.75, 0}, {1.0, 1}};
    double now = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.at);
        Wait(s.at - now);
        now = s.at;
        EXPECT_EQ(visible->Text(), "****|");
        EXPECT_EQ(visible->CharColorFactor(4).a, s.caret_alpha);
    }
    Type("x");
    EXPECT_EQ(visible->Text(), "*****|");
    input.NewCharcode(10);
    EXPECT_EQ(visible->Text(), "*****");
    EXPECT_FALSE(field->blinking());
}

TEST_F(TextInputTest, TypeFiltersAndKeyboardKinds) {
    auto field = Field();
    field->SetType(TextLineType::Digit);
    field->StartInput();
    EXPECT_EQ(keyboards.made().back()->kind, platform::KeyboardKind::Number);
    Type("1a.2");
    keyboards.Type(0xE9);
    EXPECT_EQ(field->Text(), "12");

    // Money over the visible text, which ends with the caret while editing.
    field->SetType(TextLineType::Money);
    field->SetText("12.3");
    field->StartInput();   // a type change replaces the keyboard
    EXPECT_EQ(keyboards.made().size(), 2u);
    EXPECT_EQ(keyboards.made().back()->kind, platform::KeyboardKind::NumberPunctuation);
    Type("4");
    EXPECT_EQ(field->Text(), "12.34");
    Type("5.");
    EXPECT_EQ(field->Text(), "12.34");
    field->SetText("7");
    field->StartInput();
    Type("..9");
    EXPECT_EQ(field->Text(), "7.9");
    EXPECT_EQ(keyboards.made().size(), 2u);   // same type: the keyboard is kept

    // "Default" named by the platform: its own kind, unless a type chooses.
    keyboards.supported = {"Default"};
    auto plain = Field();
    plain->StartInput();
    EXPECT_EQ(keyboards.made().back()->kind, platform::KeyboardKind::PlatformSpecific);
    EXPECT_EQ(keyboards.made().back()->platform_text, "name=Default");
    EXPECT_EQ(keyboards.made().back()->window, "MainWindow");
    plain->SetType(TextLineType::Normal);
    plain->StartInput();
    EXPECT_EQ(keyboards.made().back()->kind, platform::KeyboardKind::Ascii);
    EXPECT_EQ(keyboards.made().back()->platform_text, "name=Default");
}

// SetText during a running input replaces what the input edits: the next key goes on from it.
TEST_F(TextInputTest, SetTextDuringARunningInput) {
    auto field = Field(10);
    field->StartInput();
    Type("abc");
    field->SetText("xy");
    EXPECT_EQ(visible->Text(), "xy");
    EXPECT_TRUE(input.Online());
    Type("z");
    EXPECT_EQ(field->Text(), "xyz");
    field->SetText("");
    EXPECT_EQ(visible->Text(), "");   // no placeholder given: empty
    field->SetPlaceholder("hint");
    field->SetText("");
    EXPECT_EQ(visible->Text(), "hint");
}

TEST_F(TextInputTest, KeyboardHideFailureIsLoggedAndEditingEnds) {
    auto field = Field();
    int ended = 0;
    field->SetOnEndEdit([&] { ++ended; });
    field->StartInput();
    keyboards.fail_hide = true;
    field->StopInput();
    log.Expect("Screen keyboard hide error 'keyboard is gone'");
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(input.Online());
    // Without a "ui" timer the caret cannot start.
    ui_timer = nullptr;
    keyboards.fail_hide = false;
    try {
        field->StartInput();
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Timer 'ui' not found");
    }
}

}  // namespace
}  // namespace vellory
