// tests/online/events_world.h: the world of the event-parser tests: the application core with
// the session data and the parsers, a current screen whose scripts are recording fakes, and the
// delivery of events as the dispatch makes it.
#pragma once

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/screen/game.h"
#include "core/screen/screen.h"
#include "core/screen/screen_scripts.h"
#include "core/timers/timers.h"
#include "online/event_reader.h"
#include "online/events_battle.h"
#include "online/events_lobby.h"
#include "online/events_promo.h"
#include "online/events_slot.h"
#include "online/events_social.h"
#include "online/online.h"
#include "online/session_data.h"
#include "platform/vfs.h"
#include "script/binder.h"
#include "tests/support/core_world.h"
#include "tests/support/expect_error.h"

namespace vellory::testing::events {

// A screen script that answers the operations it was given and records every call as
// "<id>.<op>(<args>)"; a node argument shows as its event name.
class RecordingScript : public NativeScript {
public:
    // `calls` is kept by reference, so the list must outlive the script; scripts that share one
    // list leave their calls there in the order they were made.
    RecordingScript(std::string id, std::vector<std::string> ops, std::vector<std::string>& calls,
                    std::map<std::string, script::Value> results = {})
        : id_(std::move(id)), ops_(std::move(ops)), calls_(calls), results_(std::move(results)) {}

    void DeclareOperations(Operations& ops) override {
        // One handler serves each name: it records the call first, then answers with the value set
        // for that name, or with a default Value when `results_` has none.
        for (const std::string& op : ops_)
            ops.Add(op, [this, op](const script::Values& args) {
                calls_.push_back(id_ + "." + op + "(" + Describe(args) + ")");
                // Kept beside the text so that a test can look at the values themselves; a later
                // call of the same operation replaces them.
                last_args[op] = args;
                auto it = results_.find(op);
                return it == results_.end() ? script::Value() : it->second;
            });
    }

    // Joins the arguments with commas and puts quotes round texts, so the integer 5 and the text
    // "5" stay apart in a record.
    static std::string Describe(const script::Values& args) {
        std::ostringstream out;
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (i) out << ", ";
            const script::Value& v = args[i];
            switch (v.kind()) {
                case script::Value::Kind::Node:
                    // A node that carries no event name shows as "node ?".
                    out << "node " << online::EventName(*v.AsNode()).value_or("?");
                    break;
                case script::Value::Kind::Integer:
                case script::Value::Kind::Number:
                    out << v.AsNumber();
                    break;
                case script::Value::Kind::Text:
                    out << '"' << v.AsText() << '"';
                    break;
                default:
                    out << v.KindName();
            }
        }
        return out.str();
    }

    std::map<std::string, script::Values> last_args;

private:
    std::string id_;
    std::vector<std::string> ops_;
    std::vector<std::string>& calls_;
    std::map<std::string, script::Value> results_;
};

// A malformed event and the message it must raise.
struct Malformed {
    // Written without the array brackets, which ExpectEachMalformed adds.
    const char* event;   // one event object
    const char* message;
};

// The fixture of the parser tests: SetUp builds the application and registers the parsers,
// ShowScreen puts the recorders in place, Deliver or Parse runs events, and the test then reads
// `calls`, `fields()` or Lua.
class EventsWorld : public CoreWorld {
protected:
    void SetUp() override {
        Build(HostOptions());
        app->shell().Main();
        // Drops what building the world and Main wrote to the log, so that tests do not meet those
        // lines.
        log.Clear();
        online = std::make_unique<online::Online>(*app);
        // The session data is built on `online`, so it is made after it, and TearDown drops it
        // first.
        session = std::make_unique<online::SessionData>(*online);
        online::RegisterLobbyEvents(*online);
        online::RegisterSlotEvents(*online);
        online::RegisterBattleEvents(*online);
        online::RegisterPromoEvents(*online);
        online::RegisterSocialEvents(*online);
        script::Binder bind(engine);
        online::BindSessionData(bind, *online);
        session->Clear();
    }
    void TearDown() override {
        // The scripts and the screen go first, while the application and the engine they were made
        // with still stand.
        game().scripts.reset();
        game().current_screen.reset();
        session.reset();
        online.reset();
        TearDownWorld();
    }

    Game& game() { return app->shell().game(); }

    // Makes `name` the current screen with the given recording scripts (id -> operations).
    void ShowScreen(const std::string& name, const std::map<std::string, std::vector<std::string>>& scripts,
                    const std::map<std::string, script::Value>& results = {}) {
        auto screen = std::make_shared<AnimationScreen>(engine);
        screen->name = name;
        screen->timers["ui"] = Timer::Create(host->clock(), false, true);
        game().current_screen = screen;
        auto table = std::make_shared<ScriptTable>(engine);
        // Only the scripts of the newest screen stay in `recorders`; `calls` is not cleared here.
        recorders.clear();
        for (const auto& [id, ops] : scripts) {
            // Every script gets the same `results`, so an operation name found in two scripts
            // answers alike in both.
            auto recorder = std::make_shared<RecordingScript>(id, ops, calls, results);
            recorders[id] = recorder;
            table->Add(std::make_shared<ScreenScript>(engine, id, recorder));
        }
        game().scripts = table;
    }

    // Runs the parser of each event of a message (a JSON array of events), as the dispatch does.
    void Deliver(const std::string& json) {
        // Events run in array order; an exception from one ends the delivery, with the earlier
        // ones already applied.
        platform::NodePtr message = platform::ParseJson(json, "test");
        for (const platform::NodePtr& event : message->Children()) Parse(*event);
    }
    void Parse(const platform::Node& event) {
        std::string name = online::EventName(event).value();
        auto it = online->parsers.find(name);
        // A failed ASSERT leaves only Parse, so Deliver would go on with the next event.
        ASSERT_NE(it, online->parsers.end()) << name;
        it->second(event);
    }
    static std::string Fixture(const std::string& name) {
        std::ifstream in(std::string(VELLORY_FIXTURES) + "/online/events/" + name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void DeliverFixture(const std::string& name) { Deliver(Fixture(name)); }

    // Each event raises its message, leaves `state()` as it was and tells no script.
    template <std::size_t N>
    void ExpectEachMalformed(const Malformed (&cases)[N], const std::function<std::string()>& state) {
        calls.clear();
        // Taken once, before the first case, so a change left by one case also shows in those
        // after it.
        const std::string before = state();
        for (const Malformed& c : cases) {
            SCOPED_TRACE(c.event);
            platform::NodePtr message = platform::ParseJson(std::string("[") + c.event + "]", "test");
            ExpectErrorMessage([&] { Parse(*message->Children().front()); }, c.message);
            EXPECT_EQ(state(), before);
            // The text after << is evaluated only when the check fails, so front() is not called
            // on an empty list.
            EXPECT_TRUE(calls.empty()) << calls.front();
        }
    }

    script::Value Lua(const std::string& code) {
        // `code` must be an expression, since it is put after "return "; of several results only
        // the first comes back.
        script::Values results = engine.RunString("return " + code, "=test");
        return results.empty() ? script::Value() : results.front();
    }

    online::Session& fields() { return session->fields(); }

    std::unique_ptr<online::Online> online;
    std::unique_ptr<online::SessionData> session;
    std::vector<std::string> calls;
    std::map<std::string, std::shared_ptr<RecordingScript>> recorders;
};


}  // namespace vellory::testing::events
