// platform/native/game_connection.h: where the native part sends the "VornConnection ..." commands.
#pragma once

#include <memory>
#include <string>

#include "platform/native/channel.h"

namespace vellory::platform::native {

// The game-server connection behind the native part. Commands arrive parsed; the connection
// reports through its AnswerSink with the global calls OnVornConnectionStateChanged(state)
// (0 disconnected, 1 connecting, 2 connected), OnVornConnectionMessage(plugin, plugin, json)
// and OnVornConnectionError(code, text).
class GameConnection {
public:
    virtual ~GameConnection() = default;
    virtual void Connect(const std::string& host, int port) = 0;
    // `json` is the text between the quotes of the command. On plugin 0 it carries the login:
    // never log it (DescribeSendMessage hides it).
    virtual void SendMessage(int plugin, const std::string& json) = 0;
    virtual void Disconnect() = 0;
    virtual void Reconnect() = 0;
    // Called at the start of every host Pump: read the socket, queue what arrived.
    virtual void Poll() {}
};

// The loggable form of a send: "VornConnection SendMessage 1 1 '<json>'", and for plugin 0
// "VornConnection SendMessage 0 0 <hidden>".
std::string DescribeSendMessage(int plugin, const std::string& json);

// Stands in until a real client is installed: logs each command and reports the state
// disconnected (OnVornConnectionStateChanged(0)) after each.
class StandInGameConnection final : public GameConnection {
public:
    explicit StandInGameConnection(AnswerSink& answers) : answers_(answers) {}
    void Connect(const std::string& host, int port) override;
    void SendMessage(int plugin, const std::string& json) override;
    void Disconnect() override;
    void Reconnect() override;

private:
    void ReportDisconnected();
    AnswerSink& answers_;
};

}  // namespace vellory::platform::native
