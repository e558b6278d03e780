// platform/native/game_connection.cpp: the loggable send and the stand-in connection.
#include "platform/native/game_connection.h"

#include "platform/log.h"

namespace vellory::platform::native {

std::string DescribeSendMessage(int plugin, const std::string& json) {
    std::string head = "VornConnection SendMessage " + std::to_string(plugin) + " " + std::to_string(plugin) + " ";
    // Hidden whole, because ScrubSecrets masks only values under the names it knows and a login
    // may use others.
    if (plugin == 0) return head + "<hidden>";
    return head + "'" + json + "'";
}

void StandInGameConnection::Connect(const std::string& host, int port) {
    Log("VornConnection Connect ", host, " ", port, " (no game-server connection installed)");
    ReportDisconnected();
}

void StandInGameConnection::SendMessage(int plugin, const std::string& json) {
    Log(DescribeSendMessage(plugin, json), " (no game-server connection installed)");
    ReportDisconnected();
}

void StandInGameConnection::Disconnect() {
    Log("VornConnection Disconnect (no game-server connection installed)");
    ReportDisconnected();
}

void StandInGameConnection::Reconnect() {
    Log("VornConnection Reconnect (no game-server connection installed)");
    ReportDisconnected();
}

void StandInGameConnection::ReportDisconnected() {
    answers_.PostGlobalCall("OnVornConnectionStateChanged", {std::int64_t{0}});
}

}  // namespace vellory::platform::native
