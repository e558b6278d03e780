// slot_machine/flip_books.h: the symbols' win animations. A symbol whose description gives an
// `AnimationFormat` gets a flip-book class from its numbered frame sprites; a single-win pass lays
// one instance over each such symbol it shows and the stop of the win display ends them all, so
// nothing a pass starts outlives it.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "core/screen/animated_sprites.h"
#include "platform/node.h"
#include "platform/scene.h"

namespace vellory {

class SlotScreen;
class SpinEngine;

// Bounds on what a description may ask of one flip-book: the frames are measured at set-up and a
// pass waits for the longest one, so neither may be unbounded.
inline constexpr long long MAX_FLIP_BOOK_FRAMES = 600;
inline constexpr double MAX_FLIP_BOOK_SECONDS = 10;

// The flip-book of one `Item`: "stay" shows the first frame, "animate" all of them, the first frame
// is the base frame, at `AnimationFps`. Null when the item has no format. Throws Error for frame
// numbers that are not whole or run backwards, more than MAX_FLIP_BOOK_FRAMES frames, a frame rate
// that is not a positive number, an "animate" longer than MAX_FLIP_BOOK_SECONDS, and the GetSprite
// error for a frame sprite the screen lacks.
AnimationSpriteClassPtr MakeSymbolFlipBook(const platform::Node& item, ScreenControlFn control);

// The flip-books of the running single-win pass.
class WinFlipBooks {
public:
    WinFlipBooks() = default;
    WinFlipBooks(const WinFlipBooks&) = delete;
    WinFlipBooks& operator=(const WinFlipBooks&) = delete;
    ~WinFlipBooks() { Stop(); }

    // Plays "animate" over `symbol` (hidden meanwhile) under `parent` at depth `z`, then "stay",
    // which gives the symbol back its alpha. The length of "animate".
    double Start(const AnimationSpriteClassPtr& flip_book, const std::shared_ptr<platform::Sprite>& symbol,
                 const platform::SceneNodePtr& parent, double z);
    // Every flip-book hidden and forgotten, their symbols at alpha 1.
    void Stop();
    std::size_t size() const { return running_.size(); }

private:
    struct Running {
        AnimationSpriteInstancePtr animation;
        std::weak_ptr<platform::Sprite> symbol;
    };
    std::vector<Running> running_;
};

// The flip-book of the symbol in `cell` (0..14) under the reels' `stops` (1-based, per reel),
// started over that cell's sprite at the scene's flip-book depth; none when the symbol has none.
std::optional<double> StartCellFlipBook(WinFlipBooks& flip_books, const SlotScreen& scene, const SpinEngine& engine,
                                        const std::vector<int>& stops, int cell);

}  // namespace vellory
