/*
 * Turns an item's numbered frame sprites into a flip-book class and plays instances of it over
 * symbols on the reels. MakeSymbolFlipBook checks the attributes and builds the class;
 * StartCellFlipBook later finds the symbol and the sprite in a cell and hands both to
 * WinFlipBooks::Start. Start records each instance in running_, and Stop walks that list to end
 * them. In between, the covered symbol has alpha 0, so it shows again only when its queued "stay"
 * callback runs or Stop is called.
 */
#include "slot_machine/flip_books.h"

#include <cmath>
#include <string>
#include <utility>

#include "core/helpers/text_format.h"
#include "core/helpers/utilities.h"
#include "platform/error.h"
#include "slot_machine/slot_screen.h"
#include "slot_machine/spin_engine.h"

namespace vellory {
namespace {

// A fraction is caught by comparing with the floor: 12.5 against 12 fails. The 1e15 bound keeps
// the cast exact and leaves room for the caller to subtract two such numbers without overflow.
long long FrameNumber(const platform::Node& item, const char* attribute) {
    const std::string text = item.AttributeOr(attribute, "");
    const std::optional<double> number = ParseFiniteNumber(text);
    if (!number || *number != std::floor(*number) || std::fabs(*number) > 1e15)
        Fail("Attribute '%s' is not a whole number: '%s'", attribute, text.c_str());
    return static_cast<long long>(*number);
}

}  // namespace

AnimationSpriteClassPtr MakeSymbolFlipBook(const platform::Node& item, ScreenControlFn control) {
    const std::string format = item.AttributeOr("AnimationFormat", "");
    // Returns before the other attributes are read, so an item without a format is not refused for
    // missing or malformed frame numbers.
    if (format.empty()) return nullptr;
    const long long first = FrameNumber(item, "AnimationFirstFrame");
    const long long last = FrameNumber(item, "AnimationLastFrame");
    if (first > last) Fail("AnimationFirstFrame %lld is greater than AnimationLastFrame %lld", first, last);
    // Both ends count: frames 3 to 7 are 5 frames. The limit is checked before any name is built,
    // so a huge range costs nothing.
    const long long count = last - first + 1;
    if (count > MAX_FLIP_BOOK_FRAMES)
        Fail("Animation '%s' has %lld frames, at most %lld are allowed", format.c_str(), count, MAX_FLIP_BOOK_FRAMES);
    const std::string fps_text = item.AttributeOr("AnimationFps", "");
    const std::optional<double> fps = ParseFiniteNumber(fps_text);
    if (!fps || *fps <= 0) Fail("Attribute 'AnimationFps' is not a positive number: '%s'", fps_text.c_str());
    // A permitted count can still fail here: 600 frames at 60 per second last exactly 10 s and
    // pass, at 50 they last 12 s and are refused.
    if (static_cast<double>(count) / *fps > MAX_FLIP_BOOK_SECONDS)
        Fail("Animation '%s' lasts longer than %g s", format.c_str(), MAX_FLIP_BOOK_SECONDS);

    // The format comes from a pack: only the safe formatter sees it.
    std::vector<std::string> frames;
    for (long long n = first; n <= last; ++n) frames.push_back(FormatText(format, {script::Value(static_cast<double>(n))}));
    // front() is valid because first <= last was enforced above, so there is at least one frame.
    return AnimationSpriteClass::Create(std::move(control), {{"stay", {frames.front()}}, {"animate", frames}},
                                        frames.front(), *fps);
}

double WinFlipBooks::Start(const AnimationSpriteClassPtr& flip_book, const std::shared_ptr<platform::Sprite>& symbol,
                           const platform::SceneNodePtr& parent, double z) {
    AnimationSpriteInstancePtr animation = flip_book->CreateInstance(parent, std::string("default"));
    const platform::Vec3 at = symbol->WorldPosition();
    animation->SetPosition(at.x, at.y, z);
    symbol->SetAlpha(0);
    animation->Show("animate");
    // Neither the callback nor running_ keeps the symbol's sprite alive; whoever uses the weak
    // pointer must expect it to be gone.
    std::weak_ptr<platform::Sprite> weak = symbol;
    animation->Enqueue("stay", script::Callback::Make([weak](const script::Values&) {
        if (auto shown = weak.lock()) shown->SetAlpha(1);
        return script::Value();
    }));
    running_.push_back({animation, weak});
    return animation->GetAnimationDuration("animate");
}

// Restores alpha 1, not a remembered value, so a symbol that was already shown by its "stay" is
// unaffected. Clearing the list makes a second call, such as the destructor's, do nothing.
void WinFlipBooks::Stop() {
    for (const Running& r : running_) {
        r.animation->Hide();
        if (auto symbol = r.symbol.lock()) symbol->SetAlpha(1);
    }
    running_.clear();
}

// Cells run row by row, five to a row. Besides a symbol without a flip-book, a missing reel or
// stop, an empty strip or an item without a sprite also gives no value, and nothing is started.
std::optional<double> StartCellFlipBook(WinFlipBooks& flip_books, const SlotScreen& scene, const SpinEngine& engine,
                                        const std::vector<int>& stops, int cell) {
    const SymbolDesc* symbol = scene.CellSymbol(cell, stops);
    if (!symbol || !symbol->animation) return std::nullopt;
    const std::size_t reel = static_cast<std::size_t>(cell % 5);
    if (reel >= engine.reels().size() || reel >= stops.size()) return std::nullopt;
    const std::vector<StripItem>& items = engine.reels()[reel]->items;
    if (items.empty()) return std::nullopt;
    // The stop is 1-based and names the top row; the modulo wraps past the strip's end. Cell 7 is
    // reel 2, row 1: with stop 20 on a strip of 20 items, 20 - 1 + 1 = 20 wraps to item 0.
    const StripItem& item = items[static_cast<std::size_t>(stops[reel] - 1 + cell / 5) % items.size()];
    if (!item.sprite) return std::nullopt;
    return flip_books.Start(symbol->animation, item.sprite, scene.win_animations_node(), scene.animations_z());
}

}  // namespace vellory
