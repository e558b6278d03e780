// screens/loader.h: the loader, main script (`level`) of the loading screens "loader" and
// "loader_battles": it shows the load, the content delivery and the opponent's progress, and its
// gate opens the next screen once the content, the connection and every stored answer are in,
// resuming a pending bonus game. Every callback it hands out carries the loader's life token and
// does nothing once the loader is gone. Other half: screens/loader.cpp.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/screen/screen_scripts.h"
#include "platform/node.h"

namespace vellory::screens {

inline constexpr double LOADER_EPS = 0.0001;

// Progress from 0 to 1.
using ProgressHandler = std::function<void(double progress)>;
using Handler = std::function<void()>;

// Why the content could not be brought in: the settings or an index (the connection-error alert,
// whose OK goes to the login screen) or a pack download (the download-error alert, OK: lobby).
enum class ContentFailure { Connection, Download };
using FailureHandler = std::function<void(ContentFailure failure)>;

// The loader as one content preparation sees it. Every handler does nothing once the loader is
// gone; `is_current` says whether it still lives, so that no alert shows over another screen.
struct ContentSteps {
    std::function<bool()> is_current;
    Handler show_download;
    ProgressHandler progress;
    Handler ready;
    FailureHandler failed;
};

// What the loader asks of the content delivery (settings, indexes, lobby, slot and bonus packs).
// Every member may stay empty: then that content counts as ready and nothing is downloaded.
struct LoaderDelivery {
    // For "lobby" and "loader": refreshes the settings and indexes when due and brings the lobby
    // pack in. Calls `ready` once the content is there, `failed` when the player must be told.
    // May show the download display first through `show_download`.
    std::function<void(const std::string& next_screen, ContentSteps steps)> PrepareContent;
    std::function<bool(const std::string& slot_path)> IsBonusDownloaded;
    std::function<void(const std::string& slot_path, ProgressHandler progress, Handler finish, Handler failed)>
        DownloadBonus;
    // The copy of a pack that ships with the application into the downloads folder.
    std::function<void(const std::string& slot_path, bool is_bonus, ProgressHandler progress, Handler finish,
                       Handler failed)>
        DownloadSlotResource;
    // CancelDownloadFile of the lobby pack's copy.
    Handler CancelLobbyDownload;
};

// What the loader shows; each member may stay empty (a screen without that part).
struct LoaderDisplay {
    // Bars, overlay and percent shown, spark animated, loading text hidden.
    Handler ShowDownloadDisplay;
    // "bar", "overlay", "percent_bg" and "loading_percent_text_zone" hidden.
    Handler HideBars;
    // Normal variant: spark hidden, loading text shown with "LOADER.CONNECTING".
    Handler ShowConnecting;
    Handler ActivateLoadingText;
    // Own and opponent progress, 0 to 1.
    std::function<void(double progress, double opponent_progress)> UpdateProgress;
    Handler StopMusic;
    // Fits the camera "ui_camera" to the window between the camera zones.
    std::function<void(double width, double height)> FitCamera;
    // Battle variant, at creation: the sound "battle_opponent_found" and the music
    // "battle_loading", at the next update.
    Handler PlayBattleSounds;
    // Battle variant: both players' photos, made once.
    Handler MakeAvatars;
    Handler HideAvatars;
    // Normal variant: the loading text's colour at `phase` (0 to 1) of its creation colour.
    std::function<void(double phase)> SetLoadingTextPhase;
    // The "default" timer's time, and a number var of the screen read now.
    std::function<double()> Now;
    std::function<std::optional<double>(const std::string& var)> NumberVar;
};

// The loading text's pulse: between `min_phase` and full colour, one way per duration.
class TextPulse {
public:
    TextPulse(double duration, double min_phase, double now) : duration_(duration), min_phase_(min_phase), start_(now) {}
    // The phase at `t`; `current_duration` is the screen's duration read now, which decides the
    // turn, while the creation's duration keeps the pace.
    double PhaseAt(double t, double current_duration);

private:
    double duration_, min_phase_, start_;
    bool rising_ = true;
};

// Centres of a row of `count` feature badges `length` wide, `margin` apart, centred on 0.
std::vector<double> FeatureBadgeCentres(std::size_t count, double length, double margin);

// Widgets of the dialog layer that the display places on the loader screen (given by the ui
// layer, which the screens cannot reach themselves). Each may stay empty.
struct LoaderWidgets {
    using Handle = std::shared_ptr<void>;
    // A spinner of `size` turning on the screen's "default" timer, centred at (x, y) at depth z
    // under the screen's root; it goes with its handle.
    std::function<Handle(double x, double y, double z, double size)> Spinner;
    // A player's photo from `url` in the look and place of `reference_sprite`, in front of it,
    // shown; `hide` releases it (OnHide(true)).
    struct Avatar {
        Handle handle;
        Handler hide;
    };
    std::function<Avatar(const std::string& reference_sprite, const std::string& url, double screen_scale)> Photo;
};

struct LoaderServices {
    std::function<bool()> IsConnected;
    std::function<bool()> IsAllStoredMessagesLoaded;
    std::function<std::optional<std::string>()> LastStoredMessageId;
    std::function<platform::NodePtr(const std::string& id)> StoredResponse;
    // Plugin 1.
    std::function<void(const std::string& json_object)> SendMessage;
    std::function<void(const std::string& id, const std::string& json_object, Handler on_reconnect)> SendStoredMessage;
    // SetCurrentScreen(name, true, true, true): switches at once; throws when it cannot.
    std::function<void(const std::string& name)> OpenScreenNow;
    std::function<void(const std::string& name)> RequestScreen;
    std::function<void(const std::string& name, bool skip_loading_screen)> SetSlotScreen;
    Handler UnmountLobby;
    std::function<bool()> NeedsDownloadSlots;
    std::function<void(const std::string& name, const std::string& value)> SetProfileProperty;
    // SLOT_TO_DOWNLOAD, cleared when taken.
    std::function<std::optional<std::string>()> TakeSlotToDownload;
    std::function<std::string(const std::string& key)> Localized;
    std::function<void()> ClearStoredMessages;
    // ShowAlertWindow of `ui_windows`; nothing without the dialog script.
    struct Alert {
        bool error_type = false;   // ALERT_TYPE_ERROR, else no type
        Handler on_ok, on_cancel;
        std::optional<std::string> ok_text;
        std::vector<std::string> lines;
    };
    std::function<void(const Alert& alert)> ShowAlert;
    LoaderDelivery delivery;
    LoaderDisplay display;
};

class Loader {
public:
    // `battle` picks "loader_battles"; `opponent_progress` is BATTLE_OPPONENT_LOADING_PROGRESS.
    // A pending SLOT_TO_DOWNLOAD starts its copy at once.
    Loader(LoaderServices services, bool battle, double opponent_progress = 0);
    ~Loader();
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    void OnResourcesLoaded(const std::string& screen_name);
    void SetProgress(double progress);
    void OnAllStoredMessagesReceived() { SetNextScreen(); }
    void SetOpponentLoadingProgress(double progress);
    void OnBattleInterrupt();
    void OnSizeChanged(double width, double height);
    // Normal variant: the text pulse, at most 20 steps a second.
    void Update();
    // Marks the loader lost: every callback it handed out does nothing from now on.
    void OnLostScreen();

    // The gate.
    void SetNextScreen();

    bool is_battle_loader() const { return battle_; }
    double progress() const { return progress_; }
    double opponent_progress() const { return opponent_progress_; }
    const std::optional<std::string>& next_screen() const { return next_screen_; }
    bool resources_loaded() const { return resources_loaded_; }
    bool screen_lost() const { return !*alive_; }

private:
    // `fn` wrapped so that it runs only while this loader lives.
    Handler Guard(Handler fn);
    ProgressHandler GuardProgress();
    void UpdateLoadingProgress();
    void ShowDownloadDisplay();
    void ShowDownloadError();
    void OnDownloadError();
    void OnContentFailure(ContentFailure failure);
    void OnContentReady();
    void ResumeBonus();
    void OpenNextScreen();
    void CopyShippedPack(const std::string& screen_name);

    LoaderServices s_;
    bool battle_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    double progress_ = 0;
    std::optional<std::string> next_screen_;
    bool resources_loaded_ = false;
    double opponent_progress_ = 0;
    bool opponent_ready_ = false;
    bool battle_interrupted_ = false;
    double last_battle_loading_progress_ = 0;
    std::optional<TextPulse> pulse_;
    double last_step_ = 0;
    bool avatars_made_ = false;
};

// The native `level` of the loading screens over a Loader; its script element's child
// `BattleLoader` with the first attribute "true" selects the battle variant.
class LoaderScript : public NativeScript {
public:
    explicit LoaderScript(std::unique_ptr<Loader> loader) : loader_(std::move(loader)) {}
    void DeclareOperations(Operations& ops) override;
    Loader& loader() { return *loader_; }

private:
    std::unique_ptr<Loader> loader_;
};

// True when the GameScript element asks for the battle variant.
bool IsBattleLoaderElement(const platform::NodePtr& element);

}  // namespace vellory::screens
