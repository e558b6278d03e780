// ui/text_input.h: text entry through the screen keyboard. TextLineInput is the one input of the
// application (at most one line edited at a time); AdvancedText is an editable field over a
// visible text line, built on it, with a caret, a placeholder, a password mask and a character
// type. Other half: ui/text_input.cpp, which also binds TextLineInput, TextLineType and
// CreateAdvancedText for Lua.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/timers/timers.h"
#include "platform/input/keyboard.h"
#include "platform/scene.h"

namespace vellory {
class Application;
}

namespace vellory::ui {

enum class TextLineType { Normal = 0, Digit = 1, Money = 2 };

inline constexpr const char* TEXT_INPUT_BLINK_CHAR = "|";
inline constexpr double TEXT_INPUT_BLINK_DELAY = 0.25;

class TextLineInput {
public:
    using TextCallback = std::function<void(const std::string& text)>;
    using Filter = std::function<bool(const std::string& character)>;

    bool Online() const { return line_ != nullptr; }
    // Ends the input and gives its text; none when no input runs.
    std::optional<std::string> Stop();
    // Ends a running input first. `max_len` none (or not a positive number): no limit.
    void Start(std::shared_ptr<platform::TextLine> line, std::optional<double> max_len, TextCallback on_stop,
               TextCallback on_edit, Filter filter);
    // One key: backspace 8, Enter 10 and 13, other codes below 32 dropped.
    void NewCharcode(long long code);
    // A one-character text: the code of its first byte.
    void NewText(const std::string& text);
    void OnKeyboardHidden() { Stop(); }
    // The line's text changed under a running input: the input goes on from it.
    void ReplaceText(const platform::TextLine& line, const std::string& text);
    const platform::TextLine* line() const { return line_.get(); }

private:
    std::shared_ptr<platform::TextLine> line_;
    std::string text_;
    TextCallback on_stop_, on_edit_;
    Filter filter_;
    std::optional<std::size_t> max_len_;
};

// What a field reaches of the application; tests give stand-ins.
struct AdvancedTextServices {
    TextLineInput* input = nullptr;
    platform::Keyboards* keyboards = nullptr;
    // The current screen's "ui" timer; null makes the caret fail with "Timer 'ui' not found".
    std::function<TimerPtr()> ui_timer;
};

class AdvancedText : public std::enable_shared_from_this<AdvancedText> {
public:
    AdvancedText(AdvancedTextServices services, std::shared_ptr<platform::TextLine> input_string,
                 std::optional<double> max_len);
    ~AdvancedText();
    AdvancedText(const AdvancedText&) = delete;
    AdvancedText& operator=(const AdvancedText&) = delete;

    void StartInput();
    void StopInput() { services_.input->Stop(); }
    bool IsInputStarted() const { return services_.input->Online(); }
    void SetPlaceholder(std::optional<std::string> text);
    void SetIsPassword(bool flag) { is_password_ = flag; }
    void SetType(std::optional<TextLineType> type);
    std::string Text() const { return text_line_->Text(); }
    void SetText(const std::string& text);
    std::size_t TextLength() const { return text_line_->Length(); }
    void SetName(std::string name) { name_ = std::move(name); }
    void SetOnStartEdit(std::function<void()> f) { on_start_edit_ = std::move(f); }
    void SetOnEndEdit(std::function<void()> f) { on_end_edit_ = std::move(f); }
    void SetOnEdit(std::function<void()> f) { on_edit_ = std::move(f); }

    const std::shared_ptr<platform::TextLine>& buffer() const { return text_line_; }
    bool blinking() const { return blink_ != nullptr; }

private:
    std::string Masked() const;
    bool Admits(const std::string& character) const;
    void EditStep();
    void EndEditing(const std::string& text);
    void Blink();
    static void Run(const std::function<void()>& f);

    AdvancedTextServices services_;
    std::shared_ptr<platform::TextLine> text_line_;
    std::shared_ptr<platform::TextLine> input_string_;
    std::optional<double> max_len_;
    bool is_password_ = false;
    std::string placeholder_;
    std::string name_;
    std::optional<TextLineType> type_;
    bool type_changed_ = false;
    TimerActionPtr blink_;
    int blink_state_ = 0;
    std::shared_ptr<platform::ScreenKeyboard> screen_keyboard_;
    std::function<void()> on_start_edit_, on_end_edit_, on_edit_;
};

// Binds TextLineInput, TextLineType and CreateAdvancedText, and hands the host's keyboard keys
// to the one input, which lives as long as Lua's bindings.
void RegisterTextInput(Application& app);

}  // namespace vellory::ui
