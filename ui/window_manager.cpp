// ui/window_manager.cpp: stacks, queues, pause, input and timed closes of the dialog windows.
#include "ui/window_manager.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "platform/log.h"
#include "ui/window_descriptors.h"

namespace vellory::ui {

// Keeps dialog windows on stacks of shown entries, with a queue of waiting requests beside each:
// an unnamed main pair and further pairs by name. ShowAlertWindow and ShowBattleInfoWindow fill a
// ShowRequest for ShowWindow, which queues it, refuses it, or prepares the screen and pushes an
// entry. HideWindow pops the entry, cleans up over two later updates and then takes the next
// request from the queue. The main stack alone blocks the screen's input. Work handed to the
// services for later checks a shared alive flag, because it may run after the manager is gone.
const AlertType ALERT_TYPE_ERROR{"data/res/materials/alert_window_type_error_layers.xmtl", {"alert_window_error_1"}};
const AlertType ALERT_TYPE_GIFT{"data/res/materials/alert_window_type_gift_layers.xmtl", {"alert_window_gift_1"}};
const AlertType ALERT_TYPE_LANGUAGE{"data/res/materials/alert_window_type_language_layers.xmtl",
                                    {"alert_window_language"}};
const AlertType ALERT_TYPE_QUESTION{"data/res/materials/alert_window_type_question_layers.xmtl",
                                    {"alert_window_question_1"}};

namespace {

bool Holds(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// Callbacks run on a caller's behalf are protected: an error is logged and the manager goes on.
}  // namespace

void RunProtected(const std::function<void()>& f, const char* what) {
    // Unset handlers are allowed, so callers pass theirs without a check.
    if (!f) return;
    try {
        f();
    } catch (const std::exception& e) {
        platform::Log(what, " error '", e.what(), "'");
    }
}

WindowManager::WindowManager(WindowServices& services) : services_(services), alive_(std::make_shared<bool>(true)) {}

// Cleared before the members go, so a callback run during their destruction already sees a dead
// manager.
WindowManager::~WindowManager() { *alive_ = false; }

WindowDesc* WindowManager::LoadWindow(const std::string& name, const std::function<WindowDesc()>& build) {
    // Each window is built once; a failed build isn't stored, so the next call tries again.
    if (auto it = windows_.find(name); it != windows_.end()) return it->second.get();
    try {
        // On the heap, so the address stays the same while windows_ grows: stack entries and
        // queued requests keep this pointer, and windows are told apart by it.
        auto desc = std::make_unique<WindowDesc>(build());
        desc->name = name;
        return windows_.emplace(name, std::move(desc)).first->second.get();
    } catch (const std::exception& e) {
        platform::Log("Can't build window '", name, "': ", e.what());
        return nullptr;
    }
}

WindowDesc* WindowManager::LoadWindow(const std::string& field) {
    const WindowLayout* layout = FindWindowLayout(field);
    if (!layout) return nullptr;
    return LoadWindow(field, [this, layout] { return BuildWindowDesc(services_, *layout); });
}

WindowDesc* WindowManager::alert_window() { return LoadWindow("alert_window"); }

void WindowManager::MeasureCamera(const std::string& camera) {
    // Switched on only for reading the extent; the camera ends up off whatever it was before.
    services_.SetCameraState(camera, true);
    const std::optional<WindowServices::Extent> e = services_.CameraExtent(camera);
    services_.SetCameraState(camera, false);
    if (!e) return;
    const double w = e->right - e->left, h = e->top - e->bottom;
    cameras_.push_back({camera, w, h, e->left + w / 2, e->bottom + h / 2});
}

// Fits each measured camera to the window's proportions without showing less than was measured.
// 1024x768 in a 1920x1080 window becomes 1365x768; in a 600x800 window the width would be 576, so
// it is held at 1024 and the height grows to 1365.
void WindowManager::OnSizeChanged(double window_width, double window_height) {
    if (window_width <= 0 || window_height <= 0) return;
    if (window_size_ && window_size_->first == window_width && window_size_->second == window_height) return;
    for (const CameraFit& c : cameras_) {
        double height = c.min_height;
        double width = height * window_width / window_height;
        if (width < c.min_width) {
            width = c.min_width;
            height = width / window_width * window_height;
        }
        width = std::floor(width);
        height = std::floor(height);
        WindowServices::Extent e;
        e.left = std::floor(c.center_x - width / 2);
        // Derived from the floored left edge, so the edges are whole and a second rounding can't
        // change the size.
        e.right = e.left + width;
        e.bottom = std::floor(c.center_y - height / 2);
        e.top = e.bottom + height;
        services_.SetCameraExtent(c.camera, e);
    }
    window_size_ = {window_width, window_height};
}

std::vector<WindowManager::Entry>& WindowManager::Stack(const std::string& name) {
    return name.empty() ? main_stack_ : stacks_[name];
}

std::vector<ShowRequest>& WindowManager::Queue(const std::string& name) {
    return name.empty() ? main_queue_ : queues_[name];
}

const std::vector<WindowManager::Entry>* WindowManager::FindStack(const std::string& name) const {
    if (name.empty()) return &main_stack_;
    auto it = stacks_.find(name);
    return it == stacks_.end() ? nullptr : &it->second;
}

std::size_t WindowManager::StackSize(const std::string& name) const {
    const auto* s = FindStack(name);
    return s ? s->size() : 0;
}

std::size_t WindowManager::QueueSize(const std::string& name) const {
    if (name.empty()) return main_queue_.size();
    auto it = queues_.find(name);
    return it == queues_.end() ? 0 : it->second.size();
}

const WindowDesc* WindowManager::Top(const std::string& name) const {
    const auto* s = FindStack(name);
    return s && !s->empty() ? s->back().window : nullptr;
}

// Three answers: none when the alert isn't on top of the main stack, true when it is and no type
// was asked for, otherwise whether the type matches. Searching windows_ rather than calling
// alert_window() keeps a question from building the window.
std::optional<bool> WindowManager::IsAlertWindowShown(const AlertType* type) const {
    auto it = windows_.find("alert_window");
    if (main_stack_.empty() || it == windows_.end() || main_stack_.back().window != it->second.get())
        return std::nullopt;
    if (!type) return true;
    // Compared by address, so callers have to pass the ALERT_TYPE_ objects themselves, not copies.
    return type == alert_window_type_;
}

bool WindowManager::IsWindowPausedGame() const { return !main_stack_.empty() && !main_stack_.back().dont_pause_game; }

void WindowManager::ReleasePause() {
    // Read before the delayed resume is dropped below, since a pending one means the game is still
    // paused.
    const bool held = IsWindowPausedGame() || resume_game_action_;
    if (resume_game_action_) resume_game_action_->Stop();
    resume_game_action_.reset();
    if (held) services_.ResumeGame();
}

void WindowManager::ShowWindow(ShowRequest r) {
    if (!r.window) return;   // a descriptor that could not be built: a refused show
    ShowParams& p = r.params;
    const std::string stack_name = p.stack_name;
    const bool enqueue = r.params.enqueue || p.enqueue_first;
    const bool from_queue = from_queue_;
    // Good for one use: a show started from a callback further down mustn't count as coming from
    // the queue.
    from_queue_ = false;
    if (IsAlertWindowShown(&ALERT_TYPE_ERROR).value_or(false) && r.window != alert_window()) {
        // A queued main-stack dialog (a level-up behind a reconnect error) keeps its place at the
        // front and shows once the alert hides. A battle notice is news of the moment: dropped.
        if (enqueue && stack_name.empty()) {
            auto& queue = Queue(stack_name);
            queue.insert(from_queue ? queue.begin() : queue.end(), std::move(r));
        }
        return;
    }
    auto& stack = Stack(stack_name);
    if (enqueue && !stack.empty()) {
        auto& queue = Queue(stack_name);
        if (p.enqueue_first)
            queue.insert(queue.begin(), std::move(r));
        else
            queue.push_back(std::move(r));
        return;
    }
    bool dont_pause = r.dont_pause_game;
    // A window laid over a pausing one takes over the pause; otherwise HideWindow, which looks
    // only at the new top, would treat the game as free to run. This has to be read before the
    // hides below empty the stack.
    if (dont_pause && !stack.empty() && !stack.back().dont_pause_game) dont_pause = false;
    if (p.dont_hide_previous_windows) {
        // A window shown again while on top is hidden first, so it isn't on the stack twice in a
        // row. The queue isn't served, as this request takes the place.
        if (!Stack(stack_name).empty() && Stack(stack_name).back().window == r.window) HideWindow(stack_name, true);
    } else {
        // The count is taken once, so a window opened by a hide callback doesn't prolong the loop.
        for (std::size_t n = Stack(stack_name).size(); n > 0; --n) HideWindow(stack_name, true);
    }
    RunProtected(p.before_window_show, "Before window show");
    Entry e;
    e.window = r.window;
    e.additional_sprites = r.additional_sprites;
    e.additional_text_lines = r.additional_text_lines;
    e.on_ok_handler = p.on_ok_handler;
    e.on_cancel_handler = p.on_cancel_handler;
    e.on_back_handler = p.on_back_handler;
    e.dont_process_queue_on_ok = p.dont_process_queue_on_ok;
    e.dont_pause_game = dont_pause;
    e.hide_on_back = p.hide_on_back;
    e.dont_disable_camera = r.dont_disable_camera;
    WindowDesc& w = *r.window;
    e.resource_bindings.push_back(services_.LoadResource(w.override_resource.value_or(w.resource)));
    for (const std::string& file : r.additional_resources) e.resource_bindings.push_back(services_.LoadResource(file));
    w.ok_pressed = false;
    for (const std::string& s : w.all_sprites) {
        // HideWindow leaves sprites transparent. With dont_restore_sprites_materials only those
        // about to start are made opaque again.
        if (services_.IsSpriteTransparent(s) &&
            (!p.dont_restore_sprites_materials || Holds(w.sprites, s) || Holds(r.additional_sprites, s)))
            services_.SetSpriteTransparent(s, false);
        services_.SetButtonActive(s, true);
    }
    // Active ones keep running: a restart would jump their animations back to the start.
    for (const std::string& s : w.sprites)
        if (!services_.IsSpriteActive(s)) services_.SetSpriteActive(s, true);
    for (const std::string& s : r.additional_sprites)
        if (!services_.IsSpriteActive(s)) services_.SetSpriteActive(s, true);
    for (const std::string& t : r.additional_text_lines) services_.SetTextLine(t, "", true);
    for (const std::string& t : w.text_lines) services_.SetTextLine(t, "", true);
    const std::size_t lines = w.text_lines.size(), texts = r.text_lines.size();
    if (lines < texts) platform::Log("Can't show all text, window doesn't have sufficient text lines count");
    // Surplus lines are split above and below the text. With more texts than lines the offset is 0
    // and the tail is left out: five texts on three lines show the first three.
    const std::size_t offset = lines > texts ? (lines - texts) / 2 : 0;
    for (std::size_t i = 0; i < texts && i + offset < lines; ++i)
        services_.SetTextLine(w.text_lines[i + offset], r.text_lines[i], true);
    services_.SetCameraState(w.camera, true);
    // Only the main stack takes input away from the screen; windows of named stacks leave it as it
    // is.
    if (stack_name.empty()) services_.SetScreenInput(false);
    services_.SetCameraInput(w.camera, true);
    if (!dont_pause) {
        // A resume still waiting from the last hide would unpause the game under this window.
        if (resume_game_action_) resume_game_action_->Stop();
        resume_game_action_.reset();
        services_.PauseGame();
    }
    RunProtected(r.on_window_shown, "Window shown");
    if (!p.dont_play_sound && !w.dont_play_sound) {
        std::weak_ptr<bool> alive = alive_;
        services_.ExecuteOnNextUpdate([this, alive] {
            if (!alive.expired() && *alive.lock()) services_.PlaySound("good_ui_window");
        });
    }
    if (stack_name.empty()) ++main_shows_;
    // Pushed last and looked up anew: callbacks run above may have changed the stacks, and until
    // now they saw this one without the new window.
    Stack(stack_name).push_back(std::move(e));
}

void WindowManager::HideWindow(const std::string& stack_name, bool dont_process_queue) {
    services_.ClearUrlSpritesCache();
    const bool main = stack_name.empty();
    if (main) RunProtected(hide_window_function_, "Hide window function");
    auto& stack = Stack(stack_name);
    if (stack.empty()) return;
    Entry e = std::move(stack.back());
    stack.pop_back();
    WindowDesc& w = *e.window;
    for (const std::string& t : w.all_text_lines) services_.SetTextLine(t, "", false);
    for (const std::string& t : e.additional_text_lines) services_.SetTextLine(t, "", false);
    // Transparency takes the window off the screen at once; switching its sprites off waits for
    // the deferred steps.
    for (const std::string& s : w.all_sprites) services_.SetSpriteTransparent(s, true);
    std::weak_ptr<bool> alive = alive_;
    auto hidden = std::make_shared<Entry>(e);
    // The copy lives for two updates; without this it would keep alive whatever the handlers
    // captured.
    hidden->on_ok_handler = hidden->on_cancel_handler = hidden->on_back_handler = nullptr;
    // Dropped now, so that the flush of the second deferred step frees the window's materials.
    hidden->resource_bindings.clear();
    e.resource_bindings.clear();
    services_.ExecuteOnNextUpdate([this, alive, hidden, stack_name] {
        if (alive.expired() || !*alive.lock()) return;
        // A sprite shown again meanwhile is opaque, so a new show isn't disturbed.
        for (const std::string& s : hidden->window->all_sprites)
            if (services_.IsSpriteTransparent(s)) {
                services_.SetSpriteActive(s, true);
                services_.SetButtonActive(s, false);
            }
        services_.ExecuteOnNextUpdate([this, alive, hidden, stack_name] {
            if (!alive.expired() && *alive.lock()) SecondDeferredStep(stack_name, *hidden);
        });
    });
    // Timed closes of this window go with it.
    closes_.erase(std::remove_if(closes_.begin(), closes_.end(),
                                 [&](const std::shared_ptr<PendingClose>& c) {
                                     if (c->window != e.window || c->stack_name != stack_name) return false;
                                     if (c->timer) c->timer->Stop();
                                     return true;
                                 }),
                  closes_.end());
    RunProtected(w.on_hide, "Window hide");
    if (main && (main_stack_.empty() || main_stack_.back().dont_pause_game)) {
        if (resume_game_action_) resume_game_action_->Stop();
        // Delayed, so that a window following right away can cancel it in ShowWindow and the game
        // doesn't run for a moment in between.
        resume_game_action_ = services_.UiDelayedAction(RESUME_GAME_DELAY, [this, alive] {
            if (alive.expired() || !*alive.lock()) return;
            resume_game_action_.reset();
            services_.ResumeGame();
        });
    }
    if (main) {
        if (!e.dont_disable_camera) {
            services_.SetScreenInput(true);
        } else {
            // The caller promised a next window; when none came by the next update, input comes back.
            const unsigned shows = main_shows_;
            // An unchanged main_shows_ means no show since; the empty stack test keeps input off
            // while a window beneath is still open.
            services_.ExecuteOnNextUpdate([this, alive, shows] {
                if (!alive.expired() && *alive.lock() && main_shows_ == shows && main_stack_.empty())
                    services_.SetScreenInput(true);
            });
        }
    }
    if (!dont_process_queue) ProcessWindowQueue(stack_name);
    // The window now on top may have a close that fell due while it was covered.
    RunDueCloses();
}

// Runs two updates after the hide and judges by the stacks as they are now, not as they were:
// sprites and the camera that a window now on top also uses stay on, so going from one window to
// the next doesn't restart them.
void WindowManager::SecondDeferredStep(const std::string& stack_name, const Entry& hidden) {
    const auto* stack = FindStack(stack_name);
    const Entry* top = stack && !stack->empty() ? &stack->back() : nullptr;
    const WindowDesc& w = *hidden.window;
    for (const std::string& s : w.sprites)
        if (!top || !Holds(top->window->sprites, s)) services_.SetSpriteActive(s, false);
    for (const std::string& s : hidden.additional_sprites)
        if (!top || !Holds(top->additional_sprites, s)) services_.SetSpriteActive(s, false);
    bool camera_used = hidden.dont_disable_camera || (top && top->window->camera == w.camera);
    if (!main_stack_.empty() && main_stack_.back().window->camera == w.camera) camera_used = true;
    for (const auto& [name, s] : stacks_)
        if (!s.empty() && s.back().window->camera == w.camera) camera_used = true;
    if (!camera_used) services_.SetCameraState(w.camera, false);
    for (const std::string& s : w.all_sprites)
        if (services_.IsSpriteTransparent(s)) services_.SetSpriteActive(s, false);
    services_.ReleaseUnused();
    // Made opaque only after being switched off, so they don't flash, and the next show finds them
    // in their normal state.
    for (const std::string& s : w.all_sprites)
        if (services_.IsSpriteTransparent(s)) services_.SetSpriteTransparent(s, false);
}

void WindowManager::ProcessWindowQueue(const std::string& stack_name) {
    auto& queue = Queue(stack_name);
    if (queue.empty()) return;
    ShowRequest r = std::move(queue.front());
    // Removed before the show, which may put the request back at the front.
    queue.erase(queue.begin());
    from_queue_ = true;
    ShowWindow(std::move(r));
    // ShowWindow returns before clearing the flag when the window is null.
    from_queue_ = false;
}

void WindowManager::OnOkPressed() {
    if (main_stack_.empty()) return;
    Entry& e = main_stack_.back();
    e.window->ok_pressed = true;
    if (e.window == alert_window()) platform::Log("Alert OK pressed: ", shown_alert_text_);
    // Copied, because HideWindow removes the entry that e refers to.
    auto handler = e.on_ok_handler;
    // The queue is served inside this call, before the handler; dont_process_queue_on_ok leaves it
    // waiting, so a window the handler opens comes first.
    HideWindow("", e.dont_process_queue_on_ok);
    RunProtected(handler, "OK handler");
}

void WindowManager::OnCancelPressed() {
    if (main_stack_.empty()) return;
    auto handler = main_stack_.back().on_cancel_handler;
    if (main_stack_.back().window == alert_window()) platform::Log("Alert closed: ", shown_alert_text_);
    HideWindow();
    RunProtected(handler, "Cancel handler");
}

bool WindowManager::OnBackPressed() {
    // The main stack goes first; a named one gets Back only when the main one is empty.
    std::string name;
    const std::vector<Entry>* stack = &main_stack_;
    if (stack->empty())
        for (const auto& [n, s] : stacks_)
            if (!s.empty()) {
                name = n;
                stack = &s;
                break;
            }
    if (stack->empty()) return false;
    const Entry& top = stack->back();
    if (top.on_back_handler) {
        // Copied, since the handler may hide the window and destroy its entry. Hiding is left to
        // the handler here.
        auto handler = top.on_back_handler;
        RunProtected(handler, "Back handler");
    } else if (top.on_cancel_handler) {
        if (name.empty()) {
            OnCancelPressed();
        } else {
            auto handler = top.on_cancel_handler;
            HideWindow(name);
            RunProtected(handler, "Cancel handler");
        }
    } else if (top.hide_on_back) {
        HideWindow(name);
    }
    return true;
}

void WindowManager::TimedClose(WindowDesc* window, const std::string& stack_name, double delay,
                               std::function<void()> action) {
    auto close = std::make_shared<PendingClose>(PendingClose{window, stack_name, std::move(action), false, nullptr});
    std::weak_ptr<bool> alive = alive_;
    // Weak, since the close owns the timer and a strong reference back would keep both alive.
    std::weak_ptr<PendingClose> weak = close;
    close->timer = services_.UiDelayedAction(delay, [this, alive, weak] {
        if (alive.expired() || !*alive.lock()) return;
        if (auto c = weak.lock()) {
            // Only marked: if another window covers this one, the close stays in the list until
            // RunDueCloses finds its window on top.
            c->due = true;
            c->timer.reset();
            RunDueCloses();
        }
    });
    closes_.push_back(std::move(close));
}

void WindowManager::RunDueCloses() {
    for (std::size_t i = 0; i < closes_.size(); ++i) {
        auto c = closes_[i];
        if (!c->due || Top(c->stack_name) != c->window) continue;
        // Erased before the action runs: hiding the window comes back here through HideWindow, and
        // the same close would run twice.
        closes_.erase(closes_.begin() + static_cast<std::ptrdiff_t>(i));
        RunProtected(c->action, "Timed close");
        return RunDueCloses();   // the action may have changed the list
    }
}

void WindowManager::ShowAlertWindow(AlertRequest a) {
    WindowDesc* alert = alert_window();
    if (!alert) return;
    ShowRequest r;
    r.window = alert;
    if (a.type) {
        r.additional_sprites = a.type->sprites;
        r.additional_resources = {a.type->resource};
    }
    if (a.on_ok_handler) {
        r.additional_sprites.push_back("alert_window_button_l");
        r.additional_text_lines.push_back("alert_window_ok_button");
    }
    if (a.on_cancel_handler) {
        r.additional_sprites.push_back("alert_window_close_button");
        r.additional_sprites.push_back("alert_window_close_underlay");
    }
    r.text_lines = a.text_lines;
    r.dont_disable_camera = a.dont_disable_camera;
    r.dont_pause_game = a.dont_pause_game;
    // An alert lies over the windows already open; without this ShowWindow would hide them all.
    r.params.dont_hide_previous_windows = true;
    r.params.on_ok_handler = a.on_ok_handler;
    r.params.on_cancel_handler = a.on_cancel_handler;
    r.params.enqueue = a.enqueue;
    const AlertType* type = a.type;
    auto ok_text = a.ok_text;
    auto on_hide = a.on_hide_handler;
    const bool autoclose = a.autoclose;
    // Lines 'No link', '' and 'Retry?' with an OK handler and the caption 'Yes' give: 'No link' /
    // 'Retry?'; OK 'Yes'.
    std::string described;
    for (const auto& line : a.text_lines)
        if (!line.empty()) described += (described.empty() ? "'" : " / '") + line + "'";
    std::string buttons;
    if (a.on_ok_handler) buttons += " OK '" + a.ok_text.value_or("") + "'";
    if (a.on_cancel_handler) buttons += " close";
    if (a.autoclose) buttons += " closes by itself";
    described += buttons.empty() ? "; no button" : ";" + buttons;
    const bool spinner = a.show_progress_indicator;
    // A caption without an OK handler has no button to sit on.
    if (!a.on_ok_handler) ok_text.reset();
    // Set up when the alert really shows, since the request may wait in the queue or be refused
    // while an earlier alert still needs its own state.
    r.on_window_shown = [this, alert, type, ok_text, on_hide, autoclose, described, spinner] {
        // The log a player's report comes with tells what the player read and could press.
        platform::Log("Alert shown: ", described);
        shown_alert_text_ = described;
        alert_window_type_ = type;
        client_on_hide_handler_ = on_hide;
        if (ok_text) services_.SetTextLine("alert_window_ok_button", *ok_text, true);
        alert_activity_indicator_ = spinner ? services_.StartSpinner("alert_window_background") : nullptr;
        // The close acts on this alert only: a window stacked over it meanwhile is left alone.
        if (autoclose) TimedClose(alert, "", ALERT_AUTOCLOSE_DELAY, [this] { OnCancelPressed(); });
    };
    // Lives on the shared descriptor and does the same for each alert. When a new alert replaces
    // one on top, this still runs the old client's handler, as the new one is stored only in
    // on_window_shown.
    alert->on_hide = [this] {
        alert_activity_indicator_.reset();
        // Moved out first, so that a handler opening another alert doesn't have the new one's
        // handler cleared.
        auto handler = std::move(client_on_hide_handler_);
        client_on_hide_handler_ = nullptr;
        RunProtected(handler, "Alert hide handler");
    };
    ShowWindow(std::move(r));
}

void WindowManager::ShowBattleInfoWindow(BattleNoticeIcon icon, const std::string& title,
                                         std::vector<std::string> texts, std::optional<double> show_duration,
                                         BattleNoticeTiming timing) {
    WindowDesc* notice = LoadWindow(BATTLE_INFO_STACK);
    if (!notice) return;
    ShowRequest r;
    r.window = notice;
    r.additional_sprites = {icon.material ? std::string("battle_info_window_icon") : icon.sprite};
    if (icon.material) r.additional_resources = icon.additional_resources;
    r.dont_disable_camera = true;
    r.dont_pause_game = true;
    r.params.dont_hide_previous_windows = true;
    // One notice at a time: later ones wait until the current one leaves.
    r.params.enqueue = true;
    r.params.stack_name = BATTLE_INFO_STACK;
    r.params.before_window_show = [this, timing] {
        // Set before the sprites start, so that a slide in begins from the full offset.
        services_.SetVector("battle_info_window_offset", 0, timing.max_offset);
    };
    const double duration = show_duration.value_or(timing.show_duration);
    r.on_window_shown = [this, icon, title, texts, duration, timing] {
        notice_hiding_ = false;
        notice_timing_ = timing;
        // A slide or hide left from the previous notice would act on this one.
        if (notice_slide_) notice_slide_->Stop();
        if (notice_auto_hide_) notice_auto_hide_->Stop();
        notice_slide_.reset();
        services_.SetTextLine("battle_info_window_title", title, true);
        for (std::size_t i = 0; i < 3; ++i)
            services_.SetTextLine("battle_info_window_line_" + std::to_string(i + 1), i < texts.size() ? texts[i] : "",
                                  true);
        if (icon.material) {
            std::optional<std::pair<double, double>> size;
            if (auto zone = services_.LayoutSize("battle_info_window_icon_zone"))
                size = FitIntoZone(icon.scale_x, icon.scale_y, zone->first, zone->second);
            if (size) {
                // A factor that would make the size unbounded is no factor.
                const double w = size->first * icon.multiplier_x, h = size->second * icon.multiplier_y;
                size = std::pair{std::isfinite(w) ? w : size->first, std::isfinite(h) ? h : size->second};
            }
            services_.SetPicture("battle_info_window_icon", *icon.material, size);
        }
        std::weak_ptr<bool> alive = alive_;
        if (timing.animation_duration && *timing.animation_duration > 0) {
            const double max = timing.max_offset;
            notice_slide_ = services_.UiSlowAction(*timing.animation_duration, [this, alive, max](double t) {
                // t runs from 0 to 1: with a max of 200 the offset is 150 at t = 0.25 and 0 at the
                // end.
                if (!alive.expired() && *alive.lock()) services_.SetVector("battle_info_window_offset", 0, (1 - t) * max);
            });
        }
        notice_auto_hide_ = services_.UiDelayedAction(duration, [this, alive] {
            if (!alive.expired() && *alive.lock()) HideBattleInfoWindow();
        });
    };
    ShowWindow(std::move(r));
}

std::optional<std::pair<double, double>> FitIntoZone(double natural_w, double natural_h, double zone_w, double zone_h) {
    // Zero, negative, infinite and NaN values are refused here, which also keeps the divisions
    // below valid.
    for (const double v : {natural_w, natural_h, zone_w, zone_h})
        if (!std::isfinite(v) || v <= 0) return std::nullopt;
    // Keeps the proportions and fills one side, enlarging if needed: 200x100 in a 50x50 zone gives
    // 50x25, and 50x100 in 60x60 gives 30x60.
    if (natural_w / natural_h > zone_w / zone_h) return std::pair{zone_w, natural_h * zone_w / natural_w};
    return std::pair{natural_w * zone_h / natural_h, zone_h};
}

void WindowManager::HideBattleInfoWindow() {
    if (notice_hiding_ || StackSize(BATTLE_INFO_STACK) == 0) return;
    notice_hiding_ = true;
    if (notice_slide_) notice_slide_->Stop();
    if (notice_auto_hide_) notice_auto_hide_->Stop();
    notice_slide_.reset();
    notice_auto_hide_.reset();
    // Without a slide duration there is no slide: the notice leaves its stack at once.
    if (!notice_timing_.animation_duration || *notice_timing_.animation_duration <= 0) {
        // May show the next queued notice at once, which clears notice_hiding_ again.
        HideWindow(BATTLE_INFO_STACK);
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    const double max = notice_timing_.max_offset;
    notice_slide_ = services_.UiSlowAction(*notice_timing_.animation_duration, [this, alive, max](double t) {
        if (alive.expired() || !*alive.lock()) return;
        services_.SetVector("battle_info_window_offset", 0, t * max);
        if (t < 1) return;
        // Put back before HideWindow: the next queued notice sets its own starting offset inside
        // that call, and a later reset would undo it.
        services_.SetVector("battle_info_window_offset", 0, 0);
        // Released first for the same reason: the next notice stores its slide here.
        notice_slide_.reset();
        HideWindow(BATTLE_INFO_STACK);
    });
}

}  // namespace vellory::ui
