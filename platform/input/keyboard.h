// platform/input/keyboard.h: the screen keyboard. The platform makes keyboards of a kind for a
// window and hands every key to a receiver; the headless form records what was asked and lets
// tests type. Other half: platform/input/keyboard.cpp.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vellory::platform {

enum class KeyboardKind { Ascii, Number, NumberPunctuation, PlatformSpecific };

class ScreenKeyboard {
public:
    virtual ~ScreenKeyboard() = default;
    virtual void Show() = 0;
    // May throw Error: the caller decides whether that ends its work.
    virtual void Hide() = 0;
};

// Where the keys of every keyboard go: a character code, or a one-character text; and the
// keyboard's closing.
struct KeyboardReceiver {
    std::function<void(int code)> key;
    std::function<void(const std::string& text)> text;
    std::function<void()> hidden;
};

class Keyboards {
public:
    virtual ~Keyboards() = default;
    // True when the platform has a keyboard of that name ("Default").
    virtual bool Supports(const std::string& name) const = 0;
    virtual std::shared_ptr<ScreenKeyboard> Create(const std::string& window, KeyboardKind kind,
                                                   const std::string& platform_text) = 0;
    void SetReceiver(KeyboardReceiver receiver) { receiver_ = std::move(receiver); }

protected:
    KeyboardReceiver receiver_;
};

class HeadlessKeyboards : public Keyboards {
public:
    struct Made {
        std::string window;
        KeyboardKind kind;
        std::string platform_text;
        int shows = 0, hides = 0;
        bool shown = false;
    };

    bool Supports(const std::string& name) const override;
    std::shared_ptr<ScreenKeyboard> Create(const std::string& window, KeyboardKind kind,
                                           const std::string& platform_text) override;

    // Tests: what was made, in order; the keyboards the platform names; a failing hide.
    const std::vector<std::shared_ptr<Made>>& made() const { return made_; }
    std::vector<std::string> supported;
    bool fail_hide = false;
    // Tests type as the player would: through the receiver.
    void Type(int code) const;
    void Type(const std::string& text) const;
    // The player closes the keyboard: every shown one hides, then the receiver hears of it.
    void Close();

private:
    std::vector<std::shared_ptr<Made>> made_;
};

}  // namespace vellory::platform
