// ui/player_dialogs/player_services.cpp: the player's dialogs on the real screen
// (ui/player_dialogs/player_services.h). The session, the social manager and the connection are
// reached through their script globals, as the dialogs' layouts and packs reach them.
#include "ui/player_dialogs/player_services.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "core/application.h"
#include "core/settings/application_data.h"
#include "core/screen/cameras.h"
#include "core/settings/constants.h"
#include "core/screen/game.h"
#include "core/settings/localization.h"
#include "core/screen/screen.h"
#include "core/screen/screen_scripts.h"
#include "core/shell/shell.h"
#include "core/screen/sprites.h"
#include "core/screen/text_helpers.h"
#include "core/screen/text_lines.h"
#include "core/helpers/utilities.h"
#include "online/social_manager.h"
#include "platform/error.h"
#include "platform/host.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "script/callback.h"
#include "script/engine.h"
#include "script/function_ref.h"
#include "ui/ui_windows.h"
#include "ui/url_photo.h"

namespace vellory::ui {

using script::Value;
using script::Values;

namespace {

// The global is looked up at each call, so a function that a script defines or replaces later is
// found. A missing one is logged and gives an empty value, which the callers below turn into their
// own defaults. Nothing is caught here, unlike in RunReader.
Value CallGlobal(Application& app, const char* name, const Values& args = {}) {
    const Value fn = app.engine().GetGlobal(name);
    if (!fn.IsFunction()) {
        platform::Log("Player dialogs: '", name, "' is not available");
        return Value();
    }
    return fn.AsFunction()->Call(args);
}

// Text, NaN and the infinities give 0, and a fraction is cut: 7.9 becomes 7.
std::int64_t Whole(const Value& v) { return v.IsNumber() && std::isfinite(v.AsNumber()) ? static_cast<std::int64_t>(v.AsNumber()) : 0; }

// tonumber's reading: slot lists come from the server with ids and levels as texts or numbers.
std::optional<double> NumberOf(const Value& v) {
    const Value n = ToNumber(v);
    return n.IsNumber() ? std::optional<double>(n.AsNumber()) : std::nullopt;
}

// The session's records reach scripts as userdata: their fields are read through Lua.
const char* const kLevelReader =
    "local l if ... then l = GetNextUserLevel() else l = GetUserLevel() end if not l then return nil end "
    "return l.id, l.max_bet_id, l.bonus and l.bonus.coins, l.bonus and l.bonus.diamonds, "
    "l.super_bonus and l.super_bonus.coins, l.mega_bonus and l.mega_bonus.coins, l.wagering";
// Each row holds level_from at position 1 and bonus at position 2, the positions level_bonuses
// reads back. ipairs stops at the first gap in the list.
const char* const kBonusesReader =
    "local out = {} for i, b in ipairs(GetPaymentsLevelBonuses() or {}) do out[i] = {b.level_from, b.bonus} end "
    "return out";
// The mark is written into the record of the list itself, and the search ends at the first slot
// with that id.
const char* const kVoteMarker =
    "local id = ... for _, s in ipairs(GetSlots() or {}) do if s.id == id then s.voted = true return end end";

// Readers compile once per screen's services.
using Readers = std::map<const char*, script::FunctionRef>;

// The cache key is the source's address, not its text, so callers must pass the same constant each
// time. If loading throws, the entry stays empty and the next call tries again. A failure is
// logged and gives no values at all, which is why callers test for an empty result before reading
// the first one.
Values RunReader(Application& app, Readers& readers, const char* source, const char* name, const Values& args = {}) {
    try {
        script::FunctionRef& fn = readers[source];
        if (fn.Empty()) fn = app.engine().Load(source, name);
        return app.engine().Call(fn, args);
    } catch (const std::exception& e) {
        platform::Log("Player dialogs: ", name, ": ", e.what());
        return {};
    }
}

// The screen is held just during the search, so the returned pointer is for immediate use and must
// not be stored.
TextLine* FindLine(const std::weak_ptr<AnimationScreen>& screen, const std::string& line) {
    auto live = screen.lock();
    return live ? live->text_lines.Find(line) : nullptr;
}

}  // namespace

// NaN is handled first because clamping would let it through to the cast. The limit lies a little
// under 2^63 (about 9.223e18), so the cast stays in range: 1e30 becomes 9200000000000000000.
std::int64_t WholeAmount(double amount) {
    if (std::isnan(amount)) return 0;
    constexpr double kLimit = 9.2e18;
    return static_cast<std::int64_t>(std::clamp(amount, -kLimit, kLimit));
}

std::vector<std::string> Prefixed(const std::string& prefix, std::initializer_list<const char*> parts) {
    std::vector<std::string> out;
    for (const char* p : parts) out.push_back(prefix + p);
    return out;
}

// Whole ids are passed as integers and the rest as they are: 42.0 becomes 42, while 42.5 and 1e16
// stay doubles. The bound is just under 2^53, up to which a double holds every whole number
// exactly.
Value IdValue(double id) {
    if (std::isfinite(id) && id == std::floor(id) && std::fabs(id) < 9e15) return Value(static_cast<std::int64_t>(id));
    return Value(id);
}

// The event name is set before the fields, so a field also called "event" would replace it.
Value Message(const std::string& event, std::initializer_list<std::pair<const char*, Value>> fields) {
    Value m = Value::NewTable();
    m.Set(Value("event"), Value(event));
    for (const auto& [name, value] : fields) m.Set(Value(name), value);
    return m;
}

// The index counts from 0 but the message counts from 1, as scripts do: i = 0 is reported as
// argument 1. The return line reads the argument unchecked, so it relies on Fail not returning.
double NumberArg(const Values& args, std::size_t i, const char* op) {
    if (i >= args.size() || !args[i].IsNumber() || !std::isfinite(args[i].AsNumber()))
        Fail("%s: a number expected at argument %d", op, static_cast<int>(i + 1));
    return args[i].AsNumber();
}

// The three links are given by position, so they must follow the order of the fields in
// StoreLinks.
StoreLinks DefaultStoreLinks() {
    return {"itms-apps://itunes.apple.com/app/vellory-hd/id000000001",
            "itms-apps://itunes.apple.com/app/vellory/id000000002",
            "market://details?id=com.vellory.client"};
}

// On iOS any device class other than "pad" takes the phone link. Another system gives "", which
// ShowUpdateApplicationWindow takes as having no store.
std::string StoreLinkFor(const StoreLinks& links, const std::string& os_type, const std::string& device_class) {
    if (os_type == "iOS") return device_class == "pad" ? links.ios_pad : links.ios_phone;
    if (os_type == "Android") return links.android;
    return "";
}

// The text is localized first and the tokens are replaced in the result, so each token must be
// spelled as in the translation, braces included, like "{friends}".
std::string LocalizedWith(const PlayerServices& s, const std::string& key,
                          const std::vector<std::pair<std::string, std::string>>& values) {
    std::vector<Replacement> replacements;
    for (const auto& [token, value] : values) replacements.push_back({token, value, std::nullopt});
    return ProcessStringWithReplacements(s.localize(key), replacements);
}

// The result is a set of closures that look things up when called, so nothing is read from the
// player yet. They hold the application by reference and the manager and window services by plain
// pointer, so these must outlive the set. The screen is held weakly: once it is gone, the closures
// that lock it do nothing or return an empty answer.
PlayerServices ScreenPlayerServices(UiWindows& windows) {
    Application& app = windows.app();
    std::weak_ptr<AnimationScreen> screen = windows.screen();
    WindowManager* manager = &windows.manager();
    WindowServices* services = &windows.services();
    // The level, bonus and vote closures share this cache, and their copies of the pointer keep it
    // alive after this function returns.
    auto readers = std::make_shared<Readers>();
    PlayerServices s;
    s.localize = [&app](const std::string& key) { return app.localization().GetLocalizedString(key); };
    s.set_text = [screen](const std::string& line, const std::string& text) {
        // A line that is missing or has no node is skipped silently, so callers may write lines
        // that this screen lacks.
        TextLine* record = FindLine(screen, line);
        if (record && record->node) record->node->SetText(text);
    };
    s.set_active = [services](const std::string& sprite, bool on) { services->SetSpriteActive(sprite, on); };
    // False also covers a screen that is gone and a sprite it does not have.
    s.is_active = [screen](const std::string& sprite) {
        auto live = screen.lock();
        Sprite* record = live ? live->sprites.Find(sprite) : nullptr;
        return record && record->is_active;
    };
    s.after_two_updates = [services](std::function<void()> action) {
        // The outer step schedules the action only when it runs itself, which puts the action one
        // update later. Scheduling both at once would not give that delay.
        services->ExecuteOnNextUpdate([services, action = std::move(action)] { services->ExecuteOnNextUpdate(action); });
    };
    s.color_chars = [screen](const std::string& line, std::size_t count, const std::vector<double>& f) {
        TextLine* record = FindLine(screen, line);
        // The factors must be exactly four, one for each part of the color, and a count of zero is
        // ignored. Coloring starts at the first character.
        if (record && record->node && f.size() == 4 && count > 0)
            record->node->SetCharsColorFactor(0, count, platform::Color{f[0], f[1], f[2], f[3]});
    };
    s.text_length = [&app](const std::string& text) -> std::size_t {
        const Value n = CallGlobal(app, "GetTextLength", {Value(text)});
        // The sign is tested before the cast, since a negative number does not fit an unsigned
        // size.
        return n.IsNumber() && n.AsNumber() > 0 ? static_cast<std::size_t>(n.AsNumber()) : 0;
    };
    s.load_window = [manager, services](const WindowLayout& layout) {
        // The builder refers to the caller's layout, so it is good only during this call.
        return manager->LoadWindow(layout.field, [&] { return BuildWindowDesc(*services, layout); });
    };
    // The reader returns seven values in the order of PlayerLevel's fields, and the two must
    // change together. The flag picks GetNextUserLevel or GetUserLevel inside the reader. A
    // missing first value means there is no level, while any later one that is missing becomes 0,
    // such as the coins of a level without a super bonus.
    auto level = [&app, readers](bool next) -> std::optional<PlayerLevel> {
        const Values v = RunReader(app, *readers, kLevelReader, "=user level", {Value(next)});
        if (v.empty() || v[0].IsNone()) return std::nullopt;
        auto at = [&v](std::size_t i) { return i < v.size() ? Whole(v[i]) : 0; };
        return PlayerLevel{at(0), at(1), at(2), at(3), at(4), at(5), at(6)};
    };
    s.user_level = [level] { return level(false); };
    s.next_level = [level] { return level(true); };
    s.wagering = [&app] {
        const Value v = CallGlobal(app, "GetUserWagering");
        return v.IsNumber() ? v.AsNumber() : 0.0;
    };
    s.bet_money = [&app](std::int64_t bet_id) -> std::optional<double> {
        const Value money = CallGlobal(app, "GetBetMoney", {Value(static_cast<double>(bet_id))});
        // No number means no amount, which is different from a bet of 0; the level-up window
        // leaves its line blank then.
        return money.IsNumber() ? std::optional<double>(money.AsNumber()) : std::nullopt;
    };
    s.level_bonuses = [&app, readers] {
        std::vector<LevelBonus> out;
        const Values v = RunReader(app, *readers, kBonusesReader, "=level bonuses");
        if (v.empty() || !v[0].IsTable()) return out;
        for (const Value& pair : v[0].AsTable()->array) {
            // The keys are Lua positions, which start at 1. A bonus that is not a number becomes
            // 0, and RequestFollowUps skips it.
            const Value bonus = pair[Value(2)];
            out.push_back({Whole(pair[Value(1)]), bonus.IsNumber() ? bonus.AsNumber() : 0});
        }
        return out;
    };
    s.slots = [&app] {
        std::vector<SlotDesc> out;
        const Value list = app.app_data().Get(SLOTS_DESCS);
        if (!list.IsTable()) return out;
        for (const Value& d : list.AsTable()->array) {
            if (!d.IsTable()) continue;
            // A slot without a readable id or level stays in the list with that field empty, so
            // the caller decides whether to pass it over.
            out.push_back({NumberOf(d["id"]), NumberOf(d["level"]), d["coming_soon"].Truthy(),
                           d["game_name"].IsText() ? d["game_name"].AsText() : std::string()});
        }
        return out;
    };
    s.grant_period = [&app] {
        const Value v = CallGlobal(app, "GetGrantPeriod");
        return v.IsNumber() ? v.AsNumber() : 0.0;
    };
    s.groups_count = [&app] {
        const Value v = app.engine().GetGlobal("ACHIEVEMENTS_GROUPS_COUNT");
        // A global that is not a number falls back to the built-in count.
        return v.IsNumber() ? static_cast<int>(v.AsNumber()) : DEFAULT_ACHIEVEMENTS_GROUPS_COUNT;
    };
    s.user_id = [&app] { return Whole(CallGlobal(app, "GetUserId")); };
    s.user_money = [&app] {
        const Value v = CallGlobal(app, "GetUserMoney");
        return v.IsNumber() ? v.AsNumber() : 0.0;
    };
    s.user_diamonds = [&app] {
        const Value v = CallGlobal(app, "GetUserDiamonds");
        return v.IsNumber() ? v.AsNumber() : 0.0;
    };

    // The manager is fetched anew for each call, so no closure keeps an old one. An absent manager
    // and an absent operation are treated alike: both are logged and give an empty value.
    auto social = [&app](const char* op, const Values& args) -> Value {
        const Value manager_table = CallGlobal(app, "GetSocialManager");
        const Value fn = manager_table.IsTable() ? manager_table[Value(op)] : Value();
        if (!fn.IsFunction()) {
            platform::Log("Player dialogs: the social manager has no '", op, "'");
            return Value();
        }
        // A share that cannot start (no network chosen) is logged: the window's step goes on.
        return script::SafeCall(*fn.AsFunction(), args, std::string("Social manager ") + op);
    };
    s.guest_mode = [social] { return social("IsInGuestMode", {}).Truthy(); };
    s.share_values = [](int type) {
        const std::optional<online::ShareValues> v = online::SocialManager::GetShareValues(type);
        // A share type without values gives the default counts, so callers need no check of their
        // own.
        return v ? ShareCounts{v->players_count, v->chips_count} : ShareCounts{};
    };
    s.share_new_level = [social](const std::string& level, std::int64_t coins) {
        // The level goes out as text and the coins as a double, which is exact up to 2^53.
        social("ShareNewLevel", {Value(level), Value(static_cast<double>(coins))});
    };
    s.share_leader_win = [social](bool diamonds, int place, const std::string& rating_name) {
        social("ShareLeaderWin", {Value(diamonds), Value(place), Value(rating_name)});
    };
    s.share_achievement = [social](double id, std::int64_t current, int type) {
        social("ShareAchievement", {Value(id), Value(static_cast<double>(current)), Value(type)});
    };
    s.share_achievement_group = [social](double group, std::int64_t prize, int type) {
        social("ShareAchievementGroup", {Value(group), Value(static_cast<double>(prize)), Value(type)});
    };
    s.share_top = [social](int type, int place, const std::string& rating_name) {
        social("ShareTop", {Value(type), Value(place), Value(rating_name)});
    };
    s.send = [&app](const Value& message) { CallGlobal(app, "VornConnectionSendMessage", {Value(1), message}); };
    s.mark_voted = [&app, readers](double slot_id) { RunReader(app, *readers, kVoteMarker, "=vote mark", {Value(slot_id)}); };
    // The result tells whether the operation was found and called, not what it returned. The
    // checks run from the outside in, because each step needs the one before: a game, its scripts,
    // the named script, the operation. RequestFollowUps logs a false.
    s.call_script = [&app](const std::string& script, const std::string& op, const Values& args) {
        if (!app.shell().HasGame() || !app.shell().game().scripts) return false;
        ScreenScript* target = app.shell().game().scripts->Find(script);
        if (!target || !target->Has(op)) return false;
        target->Call(op, args);
        return true;
    };
    s.hall_of_fame_open = [&app, screen] {
        if (!app.shell().HasGame() || !app.shell().game().scripts || !app.shell().game().scripts->Find("lobby")) return false;
        auto live = screen.lock();
        Sprite* panel = live ? live->sprites.Find("hall_of_fame_background") : nullptr;
        // The panel can be active and still not count as open, when its material is "transparent".
        return panel && panel->is_active && panel->node && panel->node->Material() != "transparent";
    };
    s.phone_ui = [&windows] { return windows.phone_ui(); };
    s.screen_name = [&app] {
        return app.shell().HasGame() && app.shell().game().current_screen ? app.shell().game().current_screen->name
                                                                           : std::string();
    };
    // Without the URL sprites or a live screen there is nowhere to put a photo, so the result is
    // null and callers must test for it.
    s.show_player_photo = [&app, services, screen, social](const std::string& reference) -> std::shared_ptr<UrlSprite> {
        UrlSprites* sprites = UrlSpritesOf(app);
        auto live = screen.lock();
        if (!sprites || !live) return nullptr;
        const auto camera = services->CameraExtent("modal_window_camera");
        // The scale is worked out from the height of the window camera's view, top minus bottom,
        // or from 0 when that camera has no extent.
        const double scale = PhotoScreenScale(app, camera ? camera->top - camera->bottom : 0);
        const Value url = social("GetPhoto", {});
        // A reply that is not text is passed on as an empty address, and the Reference placeholder
        // is requested in either case.
        return ShowPhotoAt(*sprites, *live, reference, url.IsText() ? url.AsText() : "", PhotoPlaceholder::Reference, scale);
    };
    s.move_window_camera = [screen](double x, double y, double z) {
        auto live = screen.lock();
        Camera* camera = live ? live->cameras.Find("modal_window_camera") : nullptr;
        // The camera moves only if the screen is alive and both the camera and its node exist;
        // otherwise the request is dropped.
        if (camera && camera->node) camera->node->SetPosition({x, y, z});
    };
    // The system comes from the application data, while the device class below comes from the
    // GetPlatform global. StoreLinkFor needs both, and "" for the system selects no link.
    s.os_type = [&app] {
        const Value os = app.app_data().Get(OS_TYPE);
        return os.IsText() ? os.AsText() : std::string();
    };
    s.device_class = [&app] {
        const Value p = CallGlobal(app, "GetPlatform");
        return p.IsText() ? p.AsText() : std::string();
    };
    s.open_url = [&app](const std::string& url) { app.host().OpenUrl(url); };
    s.set_screen = [&app](const std::string& name) { CallGlobal(app, "SetCurrentScreen", {Value(name)}); };
    return s;
}

}  // namespace vellory::ui
