// slot_machine/slot_screen.h: what a slot shows on its screen: the reels with their sharp and
// blurred symbol strips, the paylines, the paytable, bet, win and balance texts, and the frames and
// cut paylines of each win line. Built from the slot description against the screen's sprites,
// text lines and cameras; the template decides when each piece changes.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/screen/animated_sprites.h"
#include "core/screen/camera_fit.h"
#include "core/screen/screen_control.h"
#include "platform/input_zones.h"
#include "platform/node.h"
#include "platform/scene.h"
#include "script/value.h"
#include "slot_machine/slot_init.h"
#include "slot_machine/spin_answer.h"
#include "slot_machine/spin_engine.h"

namespace vellory {

inline constexpr double SLOT_EPS = 0.0001;
inline constexpr int SLOT_ROWS_COUNT = 3;
inline constexpr int PHONE_TOTAL_BET_MAX_SYMBOLS_COUNT = 7;
inline constexpr int PAD_TOTAL_BET_MAX_SYMBOLS_COUNT = 10;
inline constexpr int PHONE_PAYOUT_MAX_SYMBOLS_COUNT = 11;
inline constexpr int PAD_PAYOUT_MAX_SYMBOLS_COUNT = 10;

// What the slot's screen gives besides its records: counts in text lines on the "ui" timer, and
// the companion scripts, called by name.
struct SlotScreenServices {
    std::optional<ScreenControl> control;
    // SetNumberInStringSlowly over one second, each value through `format`; `on_finish` at the end.
    std::function<void(const std::string& line, double from, double to, std::function<std::string(double)> format,
                       std::function<void()> on_finish)>
        count_text;
    std::function<bool(const std::string& script, const std::string& op)> has_script;
    std::function<script::Value(const std::string& script, const std::string& op, const script::Values& args)>
        call_script;
    std::function<long long()> diamonds;
    // A font of the game's library; null when it cannot be loaded.
    std::function<std::shared_ptr<const platform::Font>(const std::string& name)> font;
    std::function<std::string(const std::string& key)> localize;
    // A C++ click handler on a scene node's own input zone (kept with the screen); the answer
    // takes it and the zone off again (empty when nothing was attached).
    std::function<std::function<void()>(const platform::SceneNodePtr& node, std::function<void()> handler)>
        attach_node_click;
    // Registers a C++ handler for one notification on a sprite's input zone.
    std::function<void(Sprite& sprite, platform::InputNotification notification, std::function<void()> handler)>
        attach_touch;
};

struct SymbolDesc {
    std::string id;
    int index = 0;   // position among the children of `Items`
    SymbolLookPtr look;
    std::string sound;
    bool wide = false, wild = false, double_wild = false, bonus_spin = false;
    std::optional<std::string> stop_sound;
    SymbolLookPtr highlighted;   // "HighlightedSprite": material, size and texture region; none without
    AnimationSpriteClassPtr animation;   // the win flip-book; none without "AnimationFormat"
};

struct Payline {
    Sprite* left_enabled = nullptr;
    Sprite* right_enabled = nullptr;
    Sprite* left_disabled = nullptr;
    Sprite* right_disabled = nullptr;
    std::string material;
    platform::Color color;
    std::vector<platform::Vec2> points;
    std::vector<std::shared_ptr<platform::Sprite>> line_sprites;
};

// The sprites of one win line: its frames (four bars per cell), then its cut payline.
struct WinLineSprites {
    std::vector<std::shared_ptr<platform::Sprite>> line_sprites;
    std::size_t frame_bars = 0;
};

struct PaytablePage {
    std::vector<std::string> sprites, text_lines;
};

struct ClipZone {
    double left = 0, top = 0, width = 0, height = 0;   // top is the scene y of the top edge
};

// CreateLineSprite: an unbound bar `width` thick from `from` to `to` at depth `z`.
std::shared_ptr<platform::Sprite> CreateLineSprite(const std::string& material, const platform::Color& color,
                                                   double width, platform::Vec2 from, platform::Vec2 to, double z);
// GetColor: "r;g;b" with alpha 1 (a fourth number is ignored). Throws StringToVec's error.
platform::Color GetColor(const std::string& text);

class SlotScreen {
public:
    explicit SlotScreen(SlotScreenServices services) : services_(std::move(services)) {}

    // LoadLevel: reads the description against the current screen and sets up `engine`'s reels.
    // Throws the GetSprite error for an unknown sprite, "Text line '%s' not found", the paytable
    // page errors, StringToVec's and the engine's errors.
    void LoadLevel(const platform::Node& desc, bool phone_ui, SpinEngine& engine);
    // Takes what LoadLevel hung on the screen off it again (a set-up that failed half-way).
    void Teardown();
    // The reel strips of the entry answer, clipped, scrolled to `stops` (from 0), and the paytable.
    // Throws "invalid reel size" and "Unsupported count for bonus game".
    void ApplySlotInit(const SlotInitAnswer& init, SpinEngine& engine);

    // Builds the frames and cut paylines of `wins` under the reels' stops (1-based, per reel).
    void BuildWinLines(const SpinWins& wins, const std::vector<int>& stop_positions, const SpinEngine& engine);
    void ShowWinLine(std::size_t index, bool shown);
    void HideWinLines();
    const std::vector<WinLineSprites>& win_line_sprites() const { return win_line_sprites_; }

    // The bet texts: bet per line, lines and total bet.
    void UpdateBetTexts(long long bet, int lines);
    // SetWinValue: counted from the last value over 1 s, or at once. A count that ends while the
    // last value is 0 writes "0" again `later` 0.5 s on.
    void SetWinValue(long long value, bool immediate);
    void ResetLastWinValue() { last_win_value_ = 0; }
    const std::string& win_text_line() const { return win_text_; }
    // Runs an action on the "default" timer; the scene gives it only while it lives.
    void SetLater(std::function<void(double seconds, std::function<void()> action)> later) { later_ = std::move(later); }
    // UpdateBalanceText: the top bar at once, the tablet's balance text counted from `from`.
    void UpdateBalanceText(long long from, long long value);

    // Reels 1..5 as laid out; cells 0..14.
    platform::Vec3 CellCenter(int cell) const;
    double line_interval() const { return line_interval_; }
    const std::vector<ReelPtr>& reels() const { return reels_; }
    const std::vector<SymbolDesc>& items() const { return items_; }
    const std::vector<Payline>& lines() const { return lines_; }
    const ClipZone& clip_zone() const { return clip_zone_; }
    const platform::SceneNodePtr& win_animations_node() const { return win_animations_node_; }
    double lines_z() const { return lines_z_; }
    double animations_z() const { return animations_z_; }
    bool phone_ui() const { return phone_ui_; }
    // The symbol a cell shows under these stops (1-based, per reel).
    const SymbolDesc* CellSymbol(int cell, const std::vector<int>& stop_positions) const;
    void CallTopUi(const std::string& op, const script::Values& args = {}) const;
    bool HasScript(const std::string& script, const std::string& op) const;
    void CallScript(const std::string& script, const std::string& op, const script::Values& args) const;

    // A new unbound sprite with the material, size and texture region of a screen sprite. Throws
    // the GetSprite error for an unknown name.
    std::shared_ptr<platform::Sprite> CopySprite(const std::string& name) const;
    platform::Vec3 SpriteWorldPosition(const std::string& name) const { return SpritePosition(name); }
    double SpriteZ(const std::string& name) const;
    platform::Vec2 SpriteSize(const std::string& name) const;
    const SlotScreenServices& services() const { return services_; }

    // What the controls and the win-line cycle change on the screen, by record name; unknown names
    // change nothing.
    void SetText(const std::string& line, const std::string& text) const;
    void SetSpriteActive(const std::string& sprite, bool active) const;
    bool IsSpriteActive(const std::string& sprite) const;
    void SetTextLineActive(const std::string& line, bool active) const;
    void AttachTouch(const std::string& sprite, platform::InputNotification notification,
                     std::function<void()> handler) const;
    // Paylines count from 1: the sprites of lines 1..count under the win-animation node.
    void ShowPaylines(int count);
    void ShowPayline(int line);
    void SetPaylineAlpha(int line, double alpha);
    // Every payline off the scene at alpha 1, and every win line off the scene.
    void HideLines();
    // Win lines count from 1 here.
    void SetWinLineAlpha(int win_line, double alpha);
    // The markers of one payline: the disabled ones shown when `disabled_look`, else the enabled.
    void SetLineMarkers(int line, bool disabled_look) const;
    int total_bet_max_symbols() const { return total_bet_max_symbols_; }
    const std::vector<PaytablePage>& paytable_pages() const { return paytable_pages_; }

    // The screen the slot was read from; null once it is gone.
    std::shared_ptr<AnimationScreen> screen() const { return screen_.lock(); }
    // The camera "slots_camera" and the minimum zone it must always show (MinCameraZone).
    const std::shared_ptr<platform::Camera>& camera() const { return camera_; }
    const CameraZone& min_camera_zone() const { return min_camera_zone_; }
    // The enabled play button and the total-bet text line, by record name.
    const std::string& play_button() const { return play_button_; }
    const std::string& total_bet_text_line() const { return total_bet_text_; }

private:
    Sprite& GetSprite(const std::string& name) const;
    std::string TextLineName(const platform::Node& node, const char* attribute) const;
    platform::Vec3 SpritePosition(const std::string& name) const;
    ClipZone LayoutRect(const std::string& name) const;
    SymbolLookPtr LookOf(const std::string& sprite, const std::string& blured) const;
    void LoadLines(const platform::Node& desc);
    void LoadPaytableLayout(const platform::Node& layout);

    SlotScreenServices services_;
    std::weak_ptr<AnimationScreen> screen_;
    std::shared_ptr<platform::Camera> camera_;
    CameraZone min_camera_zone_;
    std::string play_button_;
    bool phone_ui_ = false;
    std::string scatter_material_;
    platform::Color scatter_color_;
    std::string lines_text_, bet_text_, total_bet_text_, win_text_, balance_text_;
    int total_bet_max_symbols_ = PAD_TOTAL_BET_MAX_SYMBOLS_COUNT;
    int payout_max_symbols_ = PAD_PAYOUT_MAX_SYMBOLS_COUNT;
    int max_balance_symbols_ = 0;
    double line_width_ = 1;
    double square_size_ = 1;
    std::vector<SymbolDesc> items_;
    std::vector<ReelPtr> reels_;
    double line_interval_ = 1;
    ClipZone clip_zone_;
    std::vector<Payline> lines_;
    double lines_z_ = 0;
    double animations_z_ = 0;
    platform::SceneNodePtr win_animations_node_;
    std::shared_ptr<platform::Scissor> reels_scissor_;
    std::vector<std::map<int, std::string>> symbols_paytable_lines_;
    std::map<int, std::pair<std::string, std::string>> bonus_paytable_lines_;   // count -> From, To
    std::vector<std::vector<int>> strip_symbols_;   // server symbols per reel
    std::vector<WinLineSprites> win_line_sprites_;
    std::vector<PaytablePage> paytable_pages_;
    long long last_win_value_ = 0;
    std::function<void(double, std::function<void()>)> later_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vellory
