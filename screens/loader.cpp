// screens/loader.cpp: the loader and its gate (screens/loader.h).
#include "screens/loader.h"

#include <cmath>
#include <exception>

#include <nlohmann/json.hpp>

#include "online/event_reader.h"
#include "platform/log.h"
#include "script/value.h"

namespace vellory::screens {

namespace {

// Holds a loading screen until its resources, content, connection and stored messages are ready,
// then opens the next screen. OnResourcesLoaded stores the target and may first hand it to content
// delivery; OnContentReady then marks the resources loaded. SetNextScreen is the gate: the events
// that can satisfy a condition call it again, and it returns quietly while something is missing. A
// stored slot.init answer with a bonus turns the path into ResumeBonus. Callbacks given to
// services share the alive_ token, so that late answers can't act on a loader that has been left.
constexpr const char* BONUS_SUFFIX = "_bonus";

void Call(const Handler& fn) {
    if (fn) fn();
}

// An ordered object keeps "event" ahead of "progress" in the text, as in
// {"event":"battle.loading","progress":45}.
std::string BattleLoading(int progress) {
    return nlohmann::ordered_json{{"event", "battle.loading"}, {"progress", progress}}.dump();
}

// Makes the keys DOWNLOADING_ERROR_LINE1 to DOWNLOADING_ERROR_LINE5; without a localizer the keys
// themselves are shown.
std::vector<std::string> DownloadErrorLines(const std::function<std::string(const std::string&)>& localized) {
    std::vector<std::string> lines;
    for (int i = 1; i <= 5; ++i) {
        const std::string key = "DOWNLOADING_ERROR_LINE" + std::to_string(i);
        lines.push_back(localized ? localized(key) : key);
    }
    return lines;
}

}  // namespace

// Past the current duration the direction flips and the leg restarts on a multiple of duration_.
// With both durations 1, min_phase_ 0.2, start_ 1 and a rising leg, t = 2.25 gives a = 0.25 and
// start_ = 2; the leg now falls, so the phase is 0.75 and the result 0.2 + 0.75 * 0.8 = 0.8. The
// call changes state, and one call flips at most once, however much time has passed.
double TextPulse::PhaseAt(double t, double current_duration) {
    double a = t - start_;
    if (a > current_duration) {
        a = duration_ > 0 ? std::fmod(t, duration_) : 0;
        rising_ = !rising_;
        start_ = t - a;
    }
    double phase = duration_ > 0 ? a / duration_ : 1;
    if (!rising_) phase = 1 - phase;
    return min_phase_ + phase * (1 - min_phase_);
}

std::vector<double> FeatureBadgeCentres(std::size_t count, double length, double margin) {
    std::vector<double> out;
    const double n = static_cast<double>(count);
    // Centres the row on zero: three badges of length 10 with margin 2 span 34, so the first
    // centre is -(17 - 5) = -12 and the others are 0 and 12. A count of zero returns an empty
    // list.
    const double first = -(((length + margin) * n - margin) / 2 - length / 2);
    for (std::size_t i = 0; i < count; ++i) out.push_back(first + (length + margin) * static_cast<double>(i));
    return out;
}

Loader::Loader(LoaderServices services, bool battle, double opponent_progress)
    : s_(std::move(services)), battle_(battle) {
    if (battle_) {
        Call(s_.display.PlayBattleSounds);
        SetOpponentLoadingProgress(opponent_progress);
    } else if (s_.display.Now) {
        // A variable the display doesn't know, or a display without NumberVar, falls back to the
        // given default.
        auto var = [this](const char* name, double fallback) {
            const std::optional<double> v = s_.display.NumberVar ? s_.display.NumberVar(name) : std::nullopt;
            return v.value_or(fallback);
        };
        last_step_ = s_.display.Now();
        pulse_.emplace(var("text_animation_duration", 1), var("text_min_phase", 0), last_step_);
    }
    Update();
    if (s_.TakeSlotToDownload)
        if (const std::optional<std::string> slot = s_.TakeSlotToDownload()) CopyShippedPack(*slot);
}

// Lowering the flag also stops a handler that holds a locked token at this moment; the weak
// pointers alone would still see the token as living.
Loader::~Loader() { *alive_ = false; }

// The wrapper keeps only a weak pointer, so it doesn't extend the token's life. The check comes
// before fn runs, which is what lets fn capture a raw this.
Handler Loader::Guard(Handler fn) {
    std::weak_ptr<bool> alive = alive_;
    return [alive, fn = std::move(fn)] {
        const auto token = alive.lock();
        if (token && *token && fn) fn();
    };
}

// Writes progress_ directly instead of going through SetProgress, so a report of 0 is shown and no
// battle.loading message is sent for a download.
ProgressHandler Loader::GuardProgress() {
    std::weak_ptr<bool> alive = alive_;
    return [this, alive](double progress) {
        const auto token = alive.lock();
        if (!token || !*token) return;
        progress_ = progress;
        UpdateLoadingProgress();
    };
}

void Loader::UpdateLoadingProgress() {
    if (s_.display.UpdateProgress) s_.display.UpdateProgress(progress_, opponent_progress_);
}

void Loader::ShowDownloadDisplay() {
    Call(s_.display.ShowDownloadDisplay);
    progress_ = 0;
    UpdateLoadingProgress();
}

void Loader::ShowDownloadError() {
    if (!s_.ShowAlert) return;
    LoaderServices::Alert alert;
    // The service is copied into the handler, which therefore needs no access to the loader; Guard
    // still drops the press once the screen is left. OK and cancel both lead to the lobby.
    const auto request = s_.RequestScreen;
    alert.on_ok = Guard([request] { request("lobby"); });
    alert.on_cancel = alert.on_ok;
    alert.lines = DownloadErrorLines(s_.Localized);
    s_.ShowAlert(alert);
}

void Loader::OnDownloadError() {
    if (!s_.ShowAlert) return;
    LoaderServices::Alert alert;
    alert.error_type = true;
    alert.ok_text = s_.Localized ? s_.Localized("CLOSE") : "CLOSE";
    alert.lines = {s_.Localized ? s_.Localized("CONNECTION_ERROR") : "CONNECTION_ERROR"};
    const auto clear = s_.ClearStoredMessages;
    const auto request = s_.RequestScreen;
    alert.on_ok = Guard([clear, request] {
        if (clear) clear();
        request("main_menu");
    });
    s_.ShowAlert(alert);
}

void Loader::OnContentFailure(ContentFailure failure) {
    if (failure == ContentFailure::Download) ShowDownloadError();
    else OnDownloadError();
}

void Loader::OnResourcesLoaded(const std::string& screen_name) {
    // Stored before any content step, because OnContentReady and SetNextScreen read it, and
    // delivery may call ready at once.
    next_screen_ = screen_name;
    if (screen_name == "main_menu") Call(s_.UnmountLobby);
    Call(s_.display.HideBars);
    if (!battle_) Call(s_.display.ShowConnecting);
    if ((screen_name == "lobby" || screen_name == "loader") && s_.delivery.PrepareContent) {
        ContentSteps steps;
        steps.is_current = [alive = std::weak_ptr<bool>(alive_)] {
            const auto token = alive.lock();
            return token && *token;
        };
        steps.show_download = Guard([this] { ShowDownloadDisplay(); });
        steps.progress = GuardProgress();
        steps.ready = Guard([this] { OnContentReady(); });
        // Built without Guard so that a late failure is logged instead of vanishing; this is
        // touched only after current() has confirmed the loader.
        steps.failed = [this, current = steps.is_current](ContentFailure failure) {
            if (current()) OnContentFailure(failure);
            else Log("Content delivery failed after its loader was left");
        };
        s_.delivery.PrepareContent(screen_name, std::move(steps));
        return;
    }
    OnContentReady();
}

void Loader::OnContentReady() {
    // A loader that is its own target has brought the lobby in: the lobby then comes through a
    // loader of its own, which waits for the connection.
    if (next_screen_ == std::optional<std::string>("loader")) {
        // Returns before resources_loaded_ is set, so this loader's gate stays shut while the
        // lobby is requested.
        s_.RequestScreen("lobby");
        return;
    }
    resources_loaded_ = true;
    Call(s_.display.ActivateLoadingText);
    SetNextScreen();
}

void Loader::SetProgress(double progress) {
    // Zero is ignored, so it neither moves the bar back nor reaches the server; LoaderScript also
    // passes 0 for an argument that isn't a number.
    if (progress == 0) return;
    progress_ = progress;
    UpdateLoadingProgress();
    // The tolerance keeps sums such as 0.25 - 0.15 from falling just under the step.
    if (battle_ && progress - last_battle_loading_progress_ >= 0.1 - 1e-9) {
        last_battle_loading_progress_ = progress;
        // Loading alone reaches at most 90 for a progress of 1, and 0.5 sends 45. The value 100 is
        // left to SetNextScreen, once the other conditions hold.
        if (s_.SendMessage) s_.SendMessage(BattleLoading(static_cast<int>(std::floor(progress * 90))));
    }
}

void Loader::SetOpponentLoadingProgress(double progress) {
    opponent_progress_ = progress;
    UpdateLoadingProgress();
    // The tolerance accepts a sum that ends just below 1. Readiness is kept even if a lower value
    // arrives later.
    if (progress > 1 - LOADER_EPS) {
        opponent_ready_ = true;
        SetNextScreen();
    }
}

void Loader::OnBattleInterrupt() {
    if (!battle_) return;
    Call(s_.display.StopMusic);
    // Set before the alert check, so SetNextScreen refuses to open the battle even when no alert
    // can be shown. The way out is then the alert's cancel handler.
    battle_interrupted_ = true;
    if (!s_.ShowAlert) return;
    LoaderServices::Alert alert;
    const auto request = s_.RequestScreen;
    alert.on_cancel = Guard([request] { request("lobby"); });
    alert.lines = {s_.Localized ? s_.Localized("BATTLE.OPPONENT_LEAVE_ALERT") : "BATTLE.OPPONENT_LEAVE_ALERT"};
    s_.ShowAlert(alert);
}

void Loader::OnSizeChanged(double width, double height) {
    if (width > 0 && height > 0 && s_.display.FitCamera) s_.display.FitCamera(width, height);
    UpdateLoadingProgress();
    // Avatars are made once, on the first size report, after the camera has had its chance to fit.
    if (battle_ && !avatars_made_) {
        avatars_made_ = true;
        Call(s_.display.MakeAvatars);
    }
}

void Loader::Update() {
    if (battle_ || !pulse_ || !*alive_) return;
    const double t = s_.display.Now();
    const std::optional<double> duration = s_.display.NumberVar ? s_.display.NumberVar("text_animation_duration") : std::nullopt;
    // The phase is advanced on every call, even when it isn't shown, so that the flip at the end
    // of a leg isn't delayed by the limit of 20 display updates per second below.
    const double phase = pulse_->PhaseAt(t, duration.value_or(1));
    if (t - last_step_ < 1.0 / 20) return;
    last_step_ = t;
    if (s_.display.SetLoadingTextPhase) s_.display.SetLoadingTextPhase(phase);
}

// The flag falls before the download is cancelled, so guarded callbacks that the cancelling may
// trigger are already ignored.
void Loader::OnLostScreen() {
    *alive_ = false;
    Call(s_.delivery.CancelLobbyDownload);
}

void Loader::SetNextScreen() {
    if (!*alive_ || !next_screen_ || !resources_loaded_) return;
    // The main menu is the one target that needs no connection. A missing IsConnected counts as
    // offline, while a missing IsAllStoredMessagesLoaded on the next check lets the gate pass.
    if (*next_screen_ != "main_menu" && !(s_.IsConnected && s_.IsConnected())) return;
    if (s_.IsAllStoredMessagesLoaded && !s_.IsAllStoredMessagesLoaded()) return;
    if (battle_) {
        // This side reports 100 as soon as its own conditions hold, even if the opponent still
        // keeps the battle from opening.
        if (s_.SendMessage) s_.SendMessage(BattleLoading(100));
        if (battle_interrupted_ || !opponent_ready_) return;
    }
    if (s_.LastStoredMessageId && s_.LastStoredMessageId() == std::optional<std::string>("slot.init")) {
        // The stored answer is outside data: a missing or malformed field counts as no bonus.
        bool bonus = false;
        try {
            const platform::NodePtr answer = s_.StoredResponse ? s_.StoredResponse("slot.init") : nullptr;
            if (answer) bonus = online::EventReader(answer, "slot.init").Flag("bonus", false);
        } catch (const std::exception& e) {
            Log("The stored slot.init answer can't be read: ", e.what());
            // Opens the lobby directly instead of calling SetNextScreen, which would read the same
            // unreadable answer again.
            next_screen_ = "lobby";
            OpenNextScreen();
            return;
        }
        if (bonus) {
            if (battle_) {
                Log("A bonus game can't be resumed on the battle loader; opening the lobby");
                next_screen_ = "lobby";
                OpenNextScreen();
                return;
            }
            ResumeBonus();
            return;
        }
    }
    OpenNextScreen();
}

void Loader::ResumeBonus() {
    std::string path = *next_screen_;
    std::string bonus_screen = path + BONUS_SUFFIX;
    // Both names are derived from either form: "abc" gives the bonus screen "abc_bonus", and
    // "abc_bonus" gives the path "abc". The 6 is the length of the suffix.
    if (path.find(BONUS_SUFFIX) != std::string::npos) {
        bonus_screen = path;
        path = path.size() >= 6 ? path.substr(0, path.size() - 6) : std::string();
    }
    if (s_.NeedsDownloadSlots && s_.NeedsDownloadSlots() && s_.delivery.IsBonusDownloaded &&
        !s_.delivery.IsBonusDownloaded(path) && s_.delivery.DownloadBonus) {
        ShowDownloadDisplay();
        // When the download ends, SetNextScreen checks the connection and messages again and comes
        // back here; with the bonus now reported as downloaded, this branch is passed.
        s_.delivery.DownloadBonus(path, GuardProgress(), Guard([this] {
                                      Call(s_.display.ActivateLoadingText);
                                      SetNextScreen();
                                  }),
                                  Guard([this] { ShowDownloadError(); }));
        return;
    }
    std::int64_t slot_id = 0;
    try {
        const platform::NodePtr answer = s_.StoredResponse ? s_.StoredResponse("slot.init") : nullptr;
        // Thrown only to share the catch below, so a missing answer and an unreadable one both end
        // in the lobby.
        if (!answer) throw std::runtime_error("no answer");
        slot_id = online::EventReader(answer, "slot.init").Integer("slotId");
    } catch (const std::exception& e) {
        Log("The stored slot.init answer can't be read: ", e.what());
        next_screen_ = "lobby";
        OpenNextScreen();
        return;
    }
    const nlohmann::ordered_json request = {{"event", "bonus.init"}, {"slotId", slot_id}};
    const auto set_slot_screen = s_.SetSlotScreen;
    // The answer handler holds copies and has no Guard, so it can still switch the slot screen
    // after this loader is left by the call below.
    if (s_.SendStoredMessage)
        s_.SendStoredMessage("bonus.init", request.dump(), [set_slot_screen, bonus_screen] { set_slot_screen(bonus_screen, true); });
    if (s_.SetProfileProperty) s_.SetProfileProperty("DontShowBonusTutorial", "1");
    s_.SetSlotScreen(bonus_screen, false);
}

// Needs next_screen_ to be set. A failure to open is logged and goes no further, so it doesn't
// reach the event that triggered the gate.
void Loader::OpenNextScreen() {
    if (battle_) Call(s_.display.HideAvatars);
    try {
        s_.OpenScreenNow(*next_screen_);
    } catch (const std::exception& e) {
        Log(e.what());
    }
}

void Loader::CopyShippedPack(const std::string& screen_name) {
    ShowDownloadDisplay();
    const bool is_bonus = screen_name.find(BONUS_SUFFIX) != std::string::npos;
    // Delivery gets the name without the suffix plus the bonus flag, while the finish handler
    // opens the full original name.
    const std::string path =
        is_bonus ? (screen_name.size() >= 6 ? screen_name.substr(0, screen_name.size() - 6) : std::string()) : screen_name;
    if (!s_.delivery.DownloadSlotResource) {
        Log("No copy of the shipped pack of '", screen_name, "' can be made");
        ShowDownloadError();
        return;
    }
    const auto set_slot_screen = s_.SetSlotScreen;
    s_.delivery.DownloadSlotResource(path, is_bonus, GuardProgress(),
                                     Guard([set_slot_screen, screen_name] { set_slot_screen(screen_name, false); }),
                                     Guard([this] { ShowDownloadError(); }));
}

// ---- the native script ----------------------------------------------------------------------

bool IsBattleLoaderElement(const platform::NodePtr& element) {
    if (!element) return false;
    const platform::NodePtr child = element->Child("BattleLoader");
    if (!child || child->Attributes().size() == 0) return false;
    // Looks at the first attribute only, whatever its name, and accepts exactly "true".
    return child->Attributes().begin()->second == "true";
}

void LoaderScript::DeclareOperations(Operations& ops) {
    // The operations keep this raw pointer, so loader_ must exist before they are declared and
    // must outlive their use.
    Loader* l = loader_.get();
    auto number = [](const script::Values& a) { return !a.empty() && a[0].IsNumber() ? a[0].AsNumber() : 0.0; };
    ops.Add("OnResourcesLoaded", [l](const script::Values& a) {
        l->OnResourcesLoaded(!a.empty() && a[0].IsText() ? a[0].AsText() : std::string());
        return script::Value();
    });
    ops.Add("SetProgress", [l, number](const script::Values& a) {
        l->SetProgress(number(a));
        return script::Value();
    });
    ops.AddAction("OnAllStoredMessagesReceived", [l] { l->OnAllStoredMessagesReceived(); });
    ops.Add("SetOpponentLoadingProgress", [l, number](const script::Values& a) {
        l->SetOpponentLoadingProgress(number(a));
        return script::Value();
    });
    ops.AddAction("OnBattleInterrupt", [l] { l->OnBattleInterrupt(); });
    ops.AddSizeChanged([l](double w, double h) { l->OnSizeChanged(w, h); });
    ops.AddAction("Update", [l] { l->Update(); });
    ops.AddAction("OnLostScreen", [l] { l->OnLostScreen(); });
}

}  // namespace vellory::screens
