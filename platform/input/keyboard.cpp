// platform/input/keyboard.cpp: the headless screen keyboard (platform/input/keyboard.h).
#include "platform/input/keyboard.h"

#include <algorithm>

#include "platform/error.h"

namespace vellory::platform {

namespace {

// Stands in for a real screen keyboard by recording calls instead of drawing. Each keyboard shares
// its record with the factory that made it, so the record can be read after the keyboard is gone.
// Typed keys don't pass through a keyboard: the factory hands them straight to the receiver.
class HeadlessKeyboard : public ScreenKeyboard {
public:
    // The flag is read through a pointer at each Hide(), so setting it later affects keyboards
    // already made. The factory must outlive those calls.
    HeadlessKeyboard(std::shared_ptr<HeadlessKeyboards::Made> made, const bool* fail_hide)
        : made_(std::move(made)), fail_hide_(fail_hide) {}
    void Show() override {
        ++made_->shows;
        made_->shown = true;
    }
    void Hide() override {
        ++made_->hides;
        // Fails after counting the attempt but before clearing `shown`, so a failed hide leaves
        // the keyboard recorded as shown.
        if (*fail_hide_) Fail("keyboard is gone");
        made_->shown = false;
    }

private:
    std::shared_ptr<HeadlessKeyboards::Made> made_;
    const bool* fail_hide_;
};

}  // namespace

bool HeadlessKeyboards::Supports(const std::string& name) const {
    return std::find(supported.begin(), supported.end(), name) != supported.end();
}

std::shared_ptr<ScreenKeyboard> HeadlessKeyboards::Create(const std::string& window, KeyboardKind kind,
                                                          const std::string& platform_text) {
    auto made = std::make_shared<Made>(Made{window, kind, platform_text});
    made_.push_back(made);
    return std::make_shared<HeadlessKeyboard>(made, &fail_hide);
}

void HeadlessKeyboards::Type(int code) const {
    // Without a receiver the key is dropped.
    if (receiver_.key) receiver_.key(code);
}

void HeadlessKeyboards::Type(const std::string& text) const {
    if (receiver_.text) receiver_.text(text);
}

void HeadlessKeyboards::Close() {
    // Cleared before the receiver is told, and without raising `hides`, which counts only Hide()
    // calls.
    for (const auto& made : made_) made->shown = false;
    if (receiver_.hidden) receiver_.hidden();
}

}  // namespace vellory::platform
