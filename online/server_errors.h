// online/server_errors.h: the server's verdicts: the "error" event, the status of the login
// answer and "user.ping". Other half: online/server_errors.cpp.
#pragma once

#include <string>

#include "platform/node.h"

namespace vellory::online {

class Connection;

inline constexpr int ERROR_CODE_BONUS_NOT_ACTIVE = 109;
inline constexpr int ERROR_CODE_SLOT_LEVEL_TOO_HIGH = 115;
inline constexpr int ERROR_CODE_SLOT_FOR_BONUS_NOT_INITIALIZED = 138;
// The delay of the login re-send after a refused login.
inline constexpr double LOGIN_RESEND_DELAY = 5;
// How long error "101" waits for the latest engine version before its alert shows without it.
inline constexpr double LATEST_VERSION_WAIT = 10;

class ServerErrors {
public:
    // Registers the parsers of "error" and "user.ping" in the connection's parser table.
    explicit ServerErrors(Connection& connection);

    // "error": swallowed once when ignored; "101" while authenticating: the update alert; 109,
    // 115 and 138: back to the lobby, no alert; otherwise the reconnect or cancel alert 1 s later.
    void OnError(const platform::Node& event);
    // The login outcome, after the session fields of "user.authenticate" are read: clears
    // `authenticating` and logs the outcome (network and user id, or the refused status); a
    // status other than 0 shows its alert and re-sends the stored requests 5 s later. Raises
    // Error on a status that is not a number.
    void OnAuthenticated(const platform::Node& event);
    // ShowUpdateVersionAlert: when an update is needed the update alert alone is shown, the
    // RECONNECT alert queued behind it; otherwise the RECONNECT alert. The latest version is
    // waited for once a second, LATEST_VERSION_WAIT at most (`waited`: seconds so far).
    void ShowUpdateVersionAlert(double waited = 0);

private:
    void ShowServerErrorAlert(const std::string& id, bool has_id);

    Connection& connection_;
};

}  // namespace vellory::online
