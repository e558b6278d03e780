// online/stored_messages.h: the replay log of the connection: the requests whose answers put the
// player where they are, and those answers. The reconnect, activation and error rules that use it
// are Connection's (online/stored_messages.cpp).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "online/online.h"
#include "platform/node.h"
#include "script/callback.h"

namespace vellory::online {

// Stored-message ids; the placeholder's answer is the "lobby.init" that follows the login.
inline constexpr const char* DUMMY_MESSAGE = "lobby.init";
inline constexpr const char* AUTH_MESSAGE = "user.authenticate";
inline constexpr const char* SLOT_INIT_MESSAGE = "slot.init";
inline constexpr const char* BONUS_INIT_MESSAGE = "bonus.init";
inline constexpr const char* BONUS_MONEY_MESSAGE = "bonus.money";

// True for the five event names whose answers are recorded.
bool IsRecordedAnswer(const std::string& event_name);

struct StoredMessage {
    std::string message_id;
    int plugin = 1;
    Request message;                         // null for the placeholder
    script::CallbackPtr reconnect_handler;   // may be null
};

class StoredMessages {
public:
    // Appends (an id already present is appended again) and forgets the old answer of that id
    // ("bonus.init" also takes the one of "bonus.money").
    void Append(StoredMessage entry);
    // Empties the list and the answers.
    void Clear();
    // Keeps the entries up to the first with that id; the later ones go, last first, each with its
    // answer. No entry with that id: nothing changes.
    void PopTo(const std::string& message_id);
    void ForgetAnswers();

    // The kept answer, nullptr when none.
    platform::NodePtr Response(const std::string& message_id) const;
    void Record(const std::string& message_id, platform::NodePtr event);
    // Every entry answered; the first that is not is logged "message <id> not loaded", once until
    // that answer comes or the list changes.
    bool AllLoaded() const;
    // The id of the first entry without an answer, without logging.
    std::optional<std::string> FirstMissing() const;
    std::optional<std::string> LastId() const;

    const std::vector<StoredMessage>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }

private:
    void Forget(const std::string& message_id);

    std::vector<StoredMessage> entries_;
    std::map<std::string, platform::NodePtr> responses_;
    mutable std::optional<std::string> logged_missing_;
};

}  // namespace vellory::online
