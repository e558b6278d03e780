// ui/text_input.cpp: the text input and its Lua globals (ui/text_input.h).
#include "ui/text_input.h"

#include <cmath>

#include "core/application.h"
#include "core/screen/game.h"
#include "core/screen/screen.h"
#include "core/screen/screen_control.h"
#include "core/shell/shell.h"
#include "core/screen/text_lines.h"
#include "platform/host.h"
#include "platform/log.h"
#include "core/screen/scene_nodes.h"
#include "script/binder.h"
#include "script/handle.h"
#include "script/callback.h"

namespace vellory::ui {

namespace {

// Types characters into one text line at a time and builds on that an editable field with
// placeholder, password mask, character filter, screen keyboard and blinking caret. Keys from the
// platform or a script end in TextLineInput::NewCharcode, which edits the line and reports back.
// AdvancedText gives it a private buffer line with the plain text and copies that, masked if
// asked, to the visible line. Fields made through one registration share one input, so starting a
// field first ends the one being edited. Keys count only between Start and Stop.
bool Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Encodes one code point as UTF-8, with six bits in each byte after the first. 0xE9 gives C3 A9
// (0xC0 | 3, then 0x80 | 0x29), and 0x20AC gives E2 82 AC. From 0x200000 up there is no four-byte
// form, so the result is "?".
std::string Utf8(long long code) {
    std::string out;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x200000) {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out = "?";
    }
    return out;
}

}  // namespace

// Ends the input and returns its text, or nothing when no line was being edited.
std::optional<std::string> TextLineInput::Stop() {
    if (!line_) return std::nullopt;
    // Cleared before the callback, so the callback sees the input ended, a nested Stop does
    // nothing, and a new Start from it is kept.
    line_ = nullptr;
    // Copied, as the callback may call Start, which overwrites both members.
    const std::string text = text_;
    const TextCallback on_stop = on_stop_;
    if (on_stop) on_stop(text);
    return text;
}

void TextLineInput::Start(std::shared_ptr<platform::TextLine> line, std::optional<double> max_len, TextCallback on_stop,
                          TextCallback on_edit, Filter filter) {
    // Must come before the members are replaced: the previous input still needs its own text and
    // on_stop_. With a null line this is all that happens.
    Stop();
    if (!line) return;
    line_ = std::move(line);
    // Editing goes on from the text the line already has.
    text_ = line_->Text();
    on_stop_ = std::move(on_stop);
    on_edit_ = std::move(on_edit);
    filter_ = std::move(filter);
    // Zero, negative, NaN and huge values mean no limit, and the upper bound keeps the cast in
    // range. A fraction is cut: 8.9 becomes 8.
    if (max_len && *max_len > 0 && *max_len < 1e15) max_len_ = static_cast<std::size_t>(*max_len);
    else max_len_.reset();
}

// Keeps the input's own copy in step when the line it edits is changed from outside. Other lines
// are ignored, and the line itself is not written here.
void TextLineInput::ReplaceText(const platform::TextLine& line, const std::string& text) {
    if (line_.get() == &line) text_ = text;
}

void TextLineInput::NewText(const std::string& text) {
    if (!line_ || text.empty()) return;
    // The first byte is passed on as the code. The unsigned cast keeps bytes from 128 up from
    // turning negative, which NewCharcode would drop.
    NewCharcode(static_cast<unsigned char>(text[0]));
}

// Code 8 erases the last character, 10 and 13 end the input, and other codes under 32 are ignored.
// The rest are appended if the length limit and the filter allow it.
void TextLineInput::NewCharcode(long long code) {
    if (!line_) return;
    // The local copy keeps the line alive and lets the code notice when a callback has ended or
    // changed the input.
    const std::shared_ptr<platform::TextLine> line = line_;
    if (code == 8 || code == 10 || code == 13) {
        if (code != 8) {
            Stop();
            return;
        }
        if (line->Length() > 0) {
            // Steps back over continuation bytes to remove a whole character. For 61 C3 A9 the
            // index goes from 2 to 1, where C3 starts the character, and the resize leaves 61.
            std::size_t i = text_.empty() ? 0 : text_.size() - 1;
            while (i > 0 && Continuation(text_[i])) --i;
            text_.resize(i);
            line->SetText(text_);
        }
        // Called through a copy, since the callback may start another input and replace the member
        // while it runs. It is called even if there was nothing to erase.
        const TextCallback on_edit = on_edit_;
        if (on_edit && line_) on_edit(text_);
        return;
    }
    if (code < 32) return;
    if (max_len_ && line->Length() > *max_len_) return;
    const std::string character = Utf8(code);
    if (filter_) {
        // Copied because a filter may stop or restart the input, which would replace the function
        // being run.
        const Filter filter = filter_;
        if (!filter(character)) return;
        if (line_ != line) return;   // the filter ended the input
    }
    text_ += character;
    line->SetText(text_);
    const TextCallback on_edit = on_edit_;
    if (on_edit) on_edit(text_);
}

// ---- the field ----

AdvancedText::AdvancedText(AdvancedTextServices services, std::shared_ptr<platform::TextLine> input_string,
                           std::optional<double> max_len)
    : services_(std::move(services)), input_string_(std::move(input_string)), max_len_(max_len) {
    if (!input_string_) Fail("CreateAdvancedText - no text line");
    // Holds the real text. The visible line cannot, as it also shows the mask, the caret or the
    // placeholder.
    text_line_ = platform::TextLine::Create("advanced_text_buffer");
    text_line_->SetScale({35, 35});
    text_line_->SetPosition({0, 100, 0});
}

AdvancedText::~AdvancedText() {
    // The periodic call holds the field only weakly, so without this it would go on firing for a
    // field that is gone.
    if (blink_) blink_->Stop();
}

// Runs a copy, because a script may set a new callback from inside the old one, which would
// destroy the function while it runs.
void AdvancedText::Run(const std::function<void()>& f) {
    if (!f) return;
    const std::function<void()> copy = f;
    copy();
}

// Only this copy for display is masked; the buffer keeps the plain text.
std::string AdvancedText::Masked() const {
    const std::string& text = text_line_->Text();
    return is_password_ ? std::string(text.size(), '*') : text;
}

void AdvancedText::SetPlaceholder(std::optional<std::string> text) {
    // No text keeps the old placeholder. A given one is shown at once, and the buffer is left as
    // it was.
    if (!text) return;
    placeholder_ = *text;
    input_string_->SetText(placeholder_);
}

void AdvancedText::SetType(std::optional<TextLineType> type) {
    type_ = type;
    // The filter follows the new type from the next key, but the keyboard changes only at the next
    // StartInput.
    type_changed_ = true;
}

// Filter for typed characters: everything for Normal or no type, digits for Digit, digits and a
// single point for Money.
bool AdvancedText::Admits(const std::string& character) const {
    if (!type_ || *type_ == TextLineType::Normal) return true;
    const unsigned char c = character.empty() ? 0 : static_cast<unsigned char>(character[0]);
    const bool digit = c >= '0' && c <= '9';
    if (*type_ == TextLineType::Digit) return digit;
    if (!digit && c != '.') return false;
    const std::string& visible = input_string_->Text();
    const std::size_t point = visible.find('.');
    if (point == std::string::npos) return true;
    if (c == '.') return false;
    // While editing, the visible line also carries the caret. With a caret of one byte, "12.5"
    // takes 5 bytes and 5 - 2 - 1 = 2 lets a digit in; "12.50" gives 3 and refuses it, so two
    // decimals are the limit.
    return visible.size() - point - 1 <= 2;
}

// Moves the shared input to this field, then brings up the keyboard and the caret. The field must
// be owned by a shared_ptr: the callbacks reach it through weak_from_this.
void AdvancedText::StartInput() {
    TextLineInput& input = *services_.input;
    // If this same field was being edited, its EndEditing hides the keyboard and stops the caret,
    // so it has to run before both are set up below.
    input.Stop();
    // Weak, because the shared input keeps these callbacks and would otherwise keep the field
    // alive.
    std::weak_ptr<AdvancedText> weak = weak_from_this();
    input.Start(
        text_line_, max_len_,
        [weak](const std::string& text) {
            if (auto self = weak.lock()) self->EndEditing(text);
        },
        [weak](const std::string&) {
            if (auto self = weak.lock()) self->EditStep();
        },
        [weak](const std::string& character) {
            auto self = weak.lock();
            return self && self->Admits(character);
        });

    platform::KeyboardKind kind = platform::KeyboardKind::Ascii;
    std::string platform_text;
    // The platform's default keyboard is used only while no type is set; any type picks its own
    // kind below.
    if (services_.keyboards->Supports("Default")) {
        kind = platform::KeyboardKind::PlatformSpecific;
        platform_text = "name=Default";
    }
    if (type_ == TextLineType::Normal) kind = platform::KeyboardKind::Ascii;
    else if (type_ == TextLineType::Digit) kind = platform::KeyboardKind::Number;
    else if (type_ == TextLineType::Money) kind = platform::KeyboardKind::NumberPunctuation;
    // A keyboard gets its kind when it is created, so after a type change the old one is dropped.
    // Otherwise it is reused.
    if (type_changed_) {
        type_changed_ = false;
        if (screen_keyboard_) {
            // Taken out of the member first: if Hide throws, the next StartInput still creates a
            // new keyboard.
            std::shared_ptr<platform::ScreenKeyboard> old = std::move(screen_keyboard_);
            screen_keyboard_ = nullptr;
            old->Hide();
        }
    }
    if (!screen_keyboard_) screen_keyboard_ = services_.keyboards->Create("MainWindow", kind, platform_text);
    screen_keyboard_->Show();

    // Two periodic calls would both flip the caret state, so an earlier one is stopped first.
    if (blink_) {
        blink_->Stop();
        blink_ = nullptr;
    }
    // The "ui" timer runs on under a pausing window, so the caret blinks there too.
    TimerPtr ui = services_.ui_timer ? services_.ui_timer() : nullptr;
    if (!ui) Fail("Timer '%s' not found", "ui");
    blink_ = ui->StartPeriodicCall(TEXT_INPUT_BLINK_DELAY, script::Callback::Make([weak](const script::Values&) {
        if (auto self = weak.lock()) self->Blink();
        return script::Value();
    }));
    // Last, so that the callback finds the field fully in editing.
    Run(on_start_edit_);
}

// Flips the caret on each call: state 0 makes it transparent and moves to 1, state 1 makes it
// white and moves back to 0. The caret is hidden by colour and stays in the text, so the line's
// length does not change.
void AdvancedText::Blink() {
    input_string_->SetText(Masked() + TEXT_INPUT_BLINK_CHAR);
    // The caret is the last character; the text was just rewritten, so this index exists even for
    // an empty buffer.
    const std::size_t caret = input_string_->Length() - 1;
    if (blink_state_ == 0) {
        input_string_->SetCharsColorFactor(caret, 1, platform::Color{0, 0, 0, 0});
        blink_state_ = 1;
    } else {
        input_string_->SetCharsColorFactor(caret, 1, platform::Color{1, 1, 1, 1});
        blink_state_ = 0;
    }
}

// Shows the typed text at once instead of at the next blink. The callback gets no text and has to
// ask the field for it.
void AdvancedText::EditStep() {
    input_string_->SetText(Masked() + TEXT_INPUT_BLINK_CHAR);
    Run(on_edit_);
}

// Reached both when the input stops and from SetText. The keyboard object is kept for the next
// StartInput.
void AdvancedText::EndEditing(const std::string& text) {
    if (screen_keyboard_) {
        // A keyboard that fails to hide must not keep the caret running or the end callback from
        // being called.
        try {
            screen_keyboard_->Hide();
        } catch (const std::exception& e) {
            platform::Log("Screen keyboard hide error '", e.what(), "'");
        }
    }
    if (blink_) {
        blink_->Stop();
        blink_ = nullptr;
        // Rewrites the line without the caret; an empty text is then replaced by the placeholder
        // below.
        input_string_->SetText(Masked());
    }
    if (text.empty()) input_string_->SetText(placeholder_);
    Run(on_end_edit_);
}

void AdvancedText::SetText(const std::string& text) {
    text_line_->SetText(text);
    input_string_->SetText(Masked());
    // The input has its own copy of the text; without this the next key would bring the old text
    // back.
    services_.input->ReplaceText(*text_line_, text);
    // The end callback therefore runs on each SetText, whether or not the field was being edited.
    EndEditing(text);
}

// ---- Lua ----

namespace {

// The line a field or the input edits: a text line of the current screen by name or record, or
// a text line's scene node (CreateTextLine).
struct TextNodeArg {
    // Exactly one of the three is filled by the conversion below. A name is looked up only when
    // the operation runs.
    std::string name;
    TextLine* record = nullptr;
    std::shared_ptr<platform::TextLine> node;
};

}  // namespace
}  // namespace vellory::ui

namespace vellory::script {

template <>
struct Convert<ui::TextNodeArg> {
    static ui::TextNodeArg Get(lua_State* L, int i) {
        ui::TextNodeArg arg;
        // The raw Lua type is tested, so a number is not taken for a name.
        const int type = lua_type(L, i);
        if (type == LUA_TSTRING) {
            arg.name = Convert<std::string>::Get(L, i);
            return arg;
        }
        // lua_getmetatable pushes nothing when it finds no metatable, so the stack needs a pop
        // only inside this block: two values, the metatable found and the one it is compared with.
        if (type == LUA_TUSERDATA && lua_getmetatable(L, i)) {
            Handles<TextLine>(Engine::From(L)).metatable.Push(L);
            const bool line = lua_rawequal(L, -1, -2);
            lua_pop(L, 2);
            if (line) {
                arg.record = &Convert<TextLine>::Get(L, i);
                return arg;
            }
        }
        SceneNodeRecord& record = Convert<SceneNodeRecord>::Get(L, i);
        if (record.node->Kind() != platform::NodeKind::TextLine)
            Fail("SceneNode '%s' is not a text line", record.node->Name().c_str());
        // The kind check above is what makes this static cast valid.
        arg.node = std::static_pointer_cast<platform::TextLine>(record.node);
        return arg;
    }
};

}  // namespace vellory::script

namespace vellory::ui {

namespace {

using script::Value;
using script::Values;

// Callbacks of scripts run protected: an error is logged and the input goes on.
std::function<void()> Action(const Value& v) {
    // Anything but a function gives an empty action, which is how a script removes a callback.
    if (!v.IsFunction()) return {};
    std::shared_ptr<script::Callback> fn = v.AsFunction();
    return [fn] { script::SafeCall(*fn, {}, "Text input callback"); };
}

TextLineInput::TextCallback TextAction(const Value& v) {
    if (!v.IsFunction()) return {};
    std::shared_ptr<script::Callback> fn = v.AsFunction();
    return [fn](const std::string& text) { script::SafeCall(*fn, {Value(text)}, "Text input callback"); };
}

// The script's result counts by its truth value. Without a function the filter is empty and lets
// all characters through.
TextLineInput::Filter FilterOf(const Value& v) {
    if (!v.IsFunction()) return {};
    std::shared_ptr<script::Callback> fn = v.AsFunction();
    return [fn](const std::string& character) {
        return script::SafeCall(*fn, {Value(character)}, "Text input filter").Truthy();
    };
}

// Text holding digits is not converted; as a maximum length it means no limit.
std::optional<double> Number(const Value& v) {
    if (v.IsNumber()) return v.AsNumber();
    return std::nullopt;
}

// A key from the platform or a script: NaN is no key; huge codes become "?".
void Key(TextLineInput& input, const Value& key) {
    if (key.IsText()) return input.NewText(key.AsText());
    if (!key.IsNumber()) return;
    const double code = key.AsNumber();
    if (std::isnan(code)) return;
    // Only values in range reach the cast. A negative code becomes -1, which NewCharcode ignores,
    // and 65.7 becomes 65.
    input.NewCharcode(code >= 0x200000 ? 0x200000 : code < 0 ? -1 : static_cast<long long>(code));
}

}  // namespace

// Makes the input, connects it to the platform's keyboards and publishes it to Lua with the field
// constructor.
void RegisterTextInput(Application& app) {
    auto input = std::make_shared<TextLineInput>();
    std::weak_ptr<TextLineInput> weak_input = input;
    platform::KeyboardReceiver receiver;
    // The receiver stays with the host while the input is owned by the Lua closures, so a key that
    // arrives after those are gone is dropped.
    receiver.key = [weak_input](int code) {
        if (auto live = weak_input.lock()) live->NewCharcode(code);
    };
    receiver.text = [weak_input](const std::string& text) {
        if (auto live = weak_input.lock()) live->NewText(text);
    };
    receiver.hidden = [weak_input] {
        if (auto live = weak_input.lock()) live->OnKeyboardHidden();
    };
    app.host().keyboards().SetReceiver(std::move(receiver));

    script::Engine* e = &app.engine();
    // Turns the argument into a node. A name is searched on the screen current at the call and
    // needs a running game; a record without a node fails like an unknown name.
    auto text_node = [&app](const TextNodeArg& line, const char* op) -> std::shared_ptr<platform::TextLine> {
        if (line.node) return line.node;
        TextLine* record = line.record;
        if (!record && app.shell().HasGame())
            record = ScreenControl(app.shell().game(), app.engine(), app.screen_services()).GetTextLine(TextLineArg(line.name));
        if (!record || !record->node) Fail("%s (%s) - text line not found", op, line.name.c_str());
        return record->node;
    };

    script::Binder ops = script::Binder::NewTable(*e);
    ops.Function("Online", [input] { return input->Online(); });
    ops.Function("Stop", [input]() -> Value {
        const std::optional<std::string> text = input->Stop();
        // Scripts can tell an empty text from no input at all, which gives an empty value.
        return text ? Value(*text) : Value();
    });
    ops.Function("Start", [input, text_node](TextNodeArg line, Value max_len, Value on_stop, Value on_edit, Value filter) {
        input->Start(text_node(line, "TextLineInput.Start"), Number(max_len), TextAction(on_stop), TextAction(on_edit),
                     FilterOf(filter));
    });
    ops.Function("GetBlinkChar", [](Value) { return std::string(TEXT_INPUT_BLINK_CHAR); });
    ops.Function("NewCharcode", [input](Value key) { Key(*input, key); });
    ops.Function("OnKeyboardHidden", [input] { input->OnKeyboardHidden(); });
    // Published as a read-only view, so scripts cannot replace the operations.
    e->SetGlobal("TextLineInput", script::ReadOnlyView(*e, ops.TableValue(), "TextLineInput"));

    Value types = Value::NewTable();
    // SetType below maps 0, 1 and 2 back by hand, so these enum values and that mapping must be
    // changed together.
    types.Set(Value("Normal"), Value(static_cast<std::int64_t>(TextLineType::Normal)));
    types.Set(Value("Digit"), Value(static_cast<std::int64_t>(TextLineType::Digit)));
    types.Set(Value("Money"), Value(static_cast<std::int64_t>(TextLineType::Money)));
    e->SetGlobal("TextLineType", script::ReadOnlyView(*e, types, "TextLineType"));

    script::Binder bind(*e);
    bind.Global("CreateAdvancedText", [e, &app, input, text_node](TextNodeArg line, Value max_len) {
        // The field is bound to the screen current at its creation; its caret uses that screen's
        // timer even if another screen is shown later.
        std::weak_ptr<AnimationScreen> screen;
        if (app.shell().HasGame()) screen = app.shell().game().current_screen;
        AdvancedTextServices services;
        services.input = input.get();
        services.keyboards = &app.host().keyboards();
        services.ui_timer = [screen]() -> TimerPtr {
            auto live = screen.lock();
            return live ? live->FindTimer("ui") : nullptr;
        };
        // Shared ownership is required by StartInput. The closures below hold the field, so it
        // lives as long as any of them.
        auto field = std::make_shared<AdvancedText>(std::move(services), text_node(line, "CreateAdvancedText"),
                                                    Number(max_len));
        script::Binder f = script::Binder::NewTable(*e);
        // The input outlives every field: the closures hold it.
        f.Function("StartInput", [field, input] { field->StartInput(); });
        f.Function("StopInput", [field] { field->StopInput(); });
        f.Function("IsInputStarted", [field] { return field->IsInputStarted(); });
        f.Function("SetPlaceholder", [field](Value text) {
            field->SetPlaceholder(text.IsText() ? std::optional<std::string>(text.AsText()) : std::nullopt);
        });
        f.Function("SetIsPassword", [field](Value flag) { field->SetIsPassword(flag.Truthy()); });
        f.Function("SetType", [field](Value type) {
            // Any value other than 0, 1 or 2 leaves this empty, which removes the type and with it
            // the filter.
            std::optional<TextLineType> t;
            if (type.IsNumber()) {
                const double n = type.AsNumber();
                if (n == 0) t = TextLineType::Normal;
                else if (n == 1) t = TextLineType::Digit;
                else if (n == 2) t = TextLineType::Money;
            }
            field->SetType(t);
        });
        f.Function("Text", [field] { return field->Text(); });
        // A value that is not text clears the field, and the placeholder comes back.
        f.Function("SetText", [field](Value text) { field->SetText(text.IsText() ? text.AsText() : ""); });
        f.Function("TextLength", [field] { return static_cast<double>(field->TextLength()); });
        f.Function("SetName", [field](Value name) { field->SetName(name.IsText() ? name.AsText() : ""); });
        f.Function("SetOnStartEdit", [field](Value fn) { field->SetOnStartEdit(Action(fn)); });
        f.Function("SetOnEndEdit", [field](Value fn) { field->SetOnEndEdit(Action(fn)); });
        f.Function("SetOnEdit", [field](Value fn) { field->SetOnEdit(Action(fn)); });
        return f.TableValue();
    });
}

}  // namespace vellory::ui
