// ui/window_manager.h: the window stacks of one screen's dialog script: the main stack and the
// named stacks, their queues of deferred shows, the pause under pausing windows with its delayed
// resume, modal input, the back key and the OK and cancel buttons, timed closes of one's own
// window, alerts and the battle notice. The screen is reached through WindowServices, so the
// manager runs on the real screen and on a recording stand-in in tests. Other half:
// ui/window_manager.cpp.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vellory::ui {

inline constexpr double ALERT_AUTOCLOSE_DELAY = 3.5;
inline constexpr double RESUME_GAME_DELAY = 0.3;
inline constexpr double EPS = 0.0001;
inline constexpr int MAX_INVITE_FRIENDS = 200;
inline constexpr double PHOTO_ACTIVITY_INDICATOR_FACTOR = 0.4;
inline constexpr const char* BATTLE_INFO_STACK = "battle_info_window";

// What the manager asks of the screen. Delayed and next-update actions die with the screen.
class WindowServices {
public:
    class Action {
    public:
        virtual ~Action() = default;
        virtual void Stop() = 0;
    };
    using ActionPtr = std::shared_ptr<Action>;

    virtual ~WindowServices() = default;
    virtual void PauseGame() = 0;
    virtual void ResumeGame() = 0;
    virtual void SetScreenInput(bool on) = 0;
    virtual void SetCameraInput(const std::string& camera, bool on) = 0;
    virtual void SetCameraState(const std::string& camera, bool on) = 0;
    virtual void SetSpriteActive(const std::string& sprite, bool active) = 0;
    // A hidden window's sprites turn transparent at once and get their material back later.
    virtual void SetSpriteTransparent(const std::string& sprite, bool transparent) = 0;
    virtual bool IsSpriteTransparent(const std::string& sprite) = 0;
    virtual void SetTextLine(const std::string& line, const std::string& text, bool active) = 0;
    virtual void ExecuteOnNextUpdate(std::function<void()> action) = 0;
    // On the screen timer "ui", which runs under a pause.
    virtual ActionPtr UiDelayedAction(double delay, std::function<void()> action) = 0;
    virtual void PlaySound(const std::string& sound) = 0;
    virtual void ClearUrlSpritesCache() = 0;
    virtual void ReleaseUnused() = 0;

    // Names on the screen and the load of a window's layout into it; the defaults suit a screen
    // that has every name.
    virtual bool HasSprite(const std::string&) { return true; }
    virtual bool HasTextLine(const std::string&) { return true; }
    virtual void LoadScreenPart(const std::string&) {}
    virtual void SetSpriteMaterial(const std::string&, const std::string&) {}
    // A material file bound while the binding is held.
    virtual std::shared_ptr<void> LoadResource(const std::string&) { return nullptr; }
    // The orthographic extent of a camera, none for a camera the screen lacks.
    struct Extent {
        double left = 0, right = 0, bottom = 0, top = 0;
    };
    virtual std::optional<Extent> CameraExtent(const std::string&) { return std::nullopt; }
    virtual void SetCameraExtent(const std::string&, const Extent&) {}
    // A 2D screen variable, written by the battle notice's slides.
    virtual void SetVector(const std::string&, double, double) {}
    // Whether the sprite is active now; an active sprite is left running by a show.
    virtual bool IsSpriteActive(const std::string&) { return false; }
    // The layout width and height of a sprite; none for a sprite without a layout.
    virtual std::optional<std::pair<double, double>> LayoutSize(const std::string&) { return std::nullopt; }
    // A picture on `sprite`: `material` with the texture region of the screen's sprite named like
    // the material (the whole texture without one) and, when given, that world size; the layout's
    // region tracks no longer drive the sprite.
    virtual void SetPicture(const std::string& sprite, const std::string& material,
                            std::optional<std::pair<double, double>> /*world_size*/) {
        SetSpriteMaterial(sprite, material);
    }
    // SetButtonActive of the screen's `buttons` script, when it has one.
    virtual void SetButtonActive(const std::string&, bool) {}
    // A spinner turning on "ui" under the named sprite, gone with the handle; none without that sprite.
    virtual std::shared_ptr<void> StartSpinner(const std::string&) { return nullptr; }
    // `progress` (rising to exactly 1 at the end) over `duration` seconds on "ui".
    virtual ActionPtr UiSlowAction(double duration, std::function<void(double)> progress) {
        return UiDelayedAction(duration, [progress = std::move(progress)] { progress(1); });
    }
};

// Runs `f` when set; an error is logged as "<what> error '<message>'" and goes no further.
void RunProtected(const std::function<void()>& f, const char* what);

struct WindowDesc {
    std::string name;
    std::string camera = "modal_window_camera";
    std::string resource;
    std::optional<std::string> override_resource;
    std::vector<std::string> sprites;
    std::vector<std::string> text_lines;
    std::vector<std::string> all_text_lines;
    std::vector<std::string> all_sprites;
    std::function<void()> on_hide;
    bool dont_play_sound = false;
    bool ok_pressed = false;
};

struct ShowParams {
    bool dont_hide_previous_windows = false;
    std::function<void()> on_ok_handler, on_cancel_handler, on_back_handler, before_window_show;
    bool enqueue = false, enqueue_first = false;
    std::string stack_name;   // "" is the main stack
    bool dont_process_queue_on_ok = false;
    bool hide_on_back = false;
    bool dont_restore_sprites_materials = false;
    bool dont_play_sound = false;
};

struct ShowRequest {
    WindowDesc* window = nullptr;
    std::vector<std::string> additional_sprites, additional_text_lines, text_lines;
    std::vector<std::string> additional_resources;   // bound for this show, held until its hide
    std::function<void()> on_window_shown;
    bool dont_disable_camera = false;
    bool dont_pause_game = false;
    ShowParams params;
};

// An alert type: compared by identity.
struct AlertType {
    std::string resource;
    std::vector<std::string> sprites;
};
extern const AlertType ALERT_TYPE_ERROR, ALERT_TYPE_GIFT, ALERT_TYPE_LANGUAGE, ALERT_TYPE_QUESTION;

struct AlertRequest {
    const AlertType* type = nullptr;
    std::function<void()> on_ok_handler, on_cancel_handler, on_hide_handler;
    std::optional<std::string> ok_text;
    std::vector<std::string> text_lines;
    bool show_progress_indicator = false, dont_disable_camera = false, autoclose = false, dont_pause_game = false,
         enqueue = false;
};

// The screen variables of the battle notice; a screen without a slide duration gets none.
struct BattleNoticeTiming {
    std::optional<double> animation_duration;
    double show_duration = 3;
    double max_offset = 0;
};

// A notice's icon: a sprite of its layout, or a material shown on "battle_info_window_icon",
// fitted into "battle_info_window_icon_zone" by the aspect of `scale` (its natural size).
struct BattleNoticeIcon {
    std::string sprite;
    std::optional<std::string> material;
    std::vector<std::string> additional_resources;
    double scale_x = 1, scale_y = 1;
    double multiplier_x = 1, multiplier_y = 1;
};

// A picture of `natural` size fitted into a zone, keeping its aspect: a picture relatively wider
// than the zone takes the zone's width, any other its height. None unless all four are positive
// and finite.
std::optional<std::pair<double, double>> FitIntoZone(double natural_w, double natural_h, double zone_w, double zone_h);

class WindowManager {
public:
    explicit WindowManager(WindowServices& services);
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // The descriptor `name`, built by `build` on its first use on this screen. A build that throws
    // (a sprite the layout lacks) is logged as "Can't build window '<name>': <message>" and gives
    // null; every show of null is a refused show.
    WindowDesc* LoadWindow(const std::string& name, const std::function<WindowDesc()>& build);
    // A shipped window by its state field, built from its layout (ui/window_descriptors.h).
    WindowDesc* LoadWindow(const std::string& field);

    void ShowWindow(ShowRequest request);
    void HideWindow(const std::string& stack_name = "", bool dont_process_queue = false);
    void ProcessWindowQueue(const std::string& stack_name = "");
    void OnOkPressed();
    void OnCancelPressed();
    bool OnBackPressed();
    // nullopt is the "none" answer: no alert on top of the main stack.
    std::optional<bool> IsAlertWindowShown(const AlertType* type = nullptr) const;
    // The lines and buttons of the last alert shown, as the log gave them.
    const std::string& shown_alert_text() const { return shown_alert_text_; }
    bool alert_spinner_shown() const { return alert_activity_indicator_ != nullptr; }
    bool IsWindowPausedGame() const;
    // The screen goes: a pause that a window on it holds, or a resume still pending on its "ui"
    // timer, would outlive it and leave the next screen paused; the game resumes now instead.
    void ReleasePause();
    void SetHideWindowFunction(std::function<void()> hook) { hide_window_function_ = std::move(hook); }

    // Runs `action` `delay` seconds later on "ui", but only while `window` is the top entry of its
    // stack; when another window is above it then, the action waits until `window` is top again.
    // A hide of `window` drops it.
    void TimedClose(WindowDesc* window, const std::string& stack_name, double delay, std::function<void()> action);

    void ShowAlertWindow(AlertRequest request);
    void ShowBattleInfoWindow(BattleNoticeIcon icon, const std::string& title, std::vector<std::string> texts,
                              std::optional<double> show_duration, BattleNoticeTiming timing);
    void HideBattleInfoWindow();

    // Stack sizes and names on top, for callers and tests.
    std::size_t StackSize(const std::string& stack_name = "") const;
    std::size_t QueueSize(const std::string& stack_name = "") const;
    const WindowDesc* Top(const std::string& stack_name = "") const;

    WindowDesc* alert_window();
    // Counts main-stack shows: whoever showed a window can tell later whether another came since.
    unsigned MainShowCount() const { return main_shows_; }

    // The dialog camera fit: measured once at set-up, refitted at each new window size.
    void MeasureCamera(const std::string& camera);
    void OnSizeChanged(double window_width, double window_height);

private:
    struct Entry {
        WindowDesc* window = nullptr;
        std::vector<std::string> additional_sprites, additional_text_lines;
        std::function<void()> on_ok_handler, on_cancel_handler, on_back_handler;
        bool dont_process_queue_on_ok = false, dont_pause_game = false, hide_on_back = false,
             dont_disable_camera = false;
        std::vector<std::shared_ptr<void>> resource_bindings;
    };
    struct PendingClose {
        WindowDesc* window;
        std::string stack_name;
        std::function<void()> action;
        bool due = false;
        WindowServices::ActionPtr timer;
    };
    std::vector<Entry>& Stack(const std::string& name);
    std::vector<ShowRequest>& Queue(const std::string& name);
    const std::vector<Entry>* FindStack(const std::string& name) const;
    void RunDueCloses();
    void SecondDeferredStep(const std::string& stack_name, const Entry& hidden);

    WindowServices& services_;
    std::shared_ptr<bool> alive_;
    std::map<std::string, std::unique_ptr<WindowDesc>> windows_;
    std::vector<Entry> main_stack_;
    std::vector<ShowRequest> main_queue_;
    std::map<std::string, std::vector<Entry>> stacks_;
    std::map<std::string, std::vector<ShowRequest>> queues_;
    WindowServices::ActionPtr resume_game_action_;
    std::function<void()> hide_window_function_;
    const AlertType* alert_window_type_ = nullptr;
    std::string shown_alert_text_;   // the last alert shown, as logged
    std::shared_ptr<void> alert_activity_indicator_;   // the spinner of the alert on display
    WindowServices::ActionPtr alert_autoclose_action_;
    std::function<void()> client_on_hide_handler_;
    std::vector<std::shared_ptr<PendingClose>> closes_;
    // Battle notice.
    WindowServices::ActionPtr notice_auto_hide_, notice_slide_;
    bool notice_hiding_ = false;
    BattleNoticeTiming notice_timing_;
    struct CameraFit {
        std::string camera;
        double min_width, min_height, center_x, center_y;
    };
    std::vector<CameraFit> cameras_;
    std::optional<std::pair<double, double>> window_size_;
    bool from_queue_ = false;   // the show being run came out of a queue
    unsigned main_shows_ = 0;   // counts main-stack shows, to tell whether one came after a hide
};

}  // namespace vellory::ui
