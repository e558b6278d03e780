// platform/native/tcp_connection.h: the game-server connection over a real TCP socket. Frames as in
// wire.h. One thread, no blocking but name resolution: the host's Pump drives it through Poll().
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/native/channel.h"
#include "platform/native/game_connection.h"
#include "platform/native/wire.h"

namespace vellory::platform {
class Host;
}

namespace vellory::platform::native {

struct TcpConnectionOptions {
    // Seconds a connect may take before it fails with code 2.
    double connect_timeout = 15;
    // Seconds the link may stay silent while a sent frame waits for any traffic back (code 2).
    // An idle link with nothing sent is no fault: the server speaks only when spoken to.
    double receive_timeout = 30;
    // Bytes of frames waiting to be written, headers included; one more is code 1.
    std::size_t max_send_queue_bytes = 1u << 20;
};

// Reports, always through the answer queue (never inside the call that caused them):
// - OnVornConnectionStateChanged(1) at each Connect/Reconnect, (2) once the link is up,
//   (0) when a link or attempt ends; only changes are reported.
// - OnVornConnectionMessage(plugin, plugin, json) per whole frame, in arrival order.
// - OnVornConnectionError(code, text) when a link or attempt fails, right after its state 0:
//   0 Generic (refused, unresolvable, closed by the peer, a send without a link), 1 SendQueueOverflow,
//   2 Timeout, 3 InvalidHeader, 4 HashMismatch. A failed link is closed and its queue dropped;
//   a send without a link is dropped and logged (the reconnect path replays what must survive).
// Frames sent while connecting wait in the queue and leave once connected, in order.
class TcpGameConnection final : public GameConnection {
public:
    enum class State { Disconnected = 0, Connecting = 1, Connected = 2 };

    // `answers` and `clock` must outlive the connection.
    TcpGameConnection(AnswerSink& answers, const ClockSource& clock, TcpConnectionOptions options = {});
    ~TcpGameConnection() override;
    TcpGameConnection(const TcpGameConnection&) = delete;
    TcpGameConnection& operator=(const TcpGameConnection&) = delete;

    // Closes any link (without reporting its end) and connects anew.
    void Connect(const std::string& host, int port) override;
    void SendMessage(int plugin, const std::string& json) override;
    // Closes the link; the last host and port stay for Reconnect.
    void Disconnect() override;
    // Connect to the last host and port; without one, error 0.
    void Reconnect() override;
    void Poll() override;

    State state() const { return state_; }
    std::size_t queued_bytes() const { return queued_bytes_; }

private:
    void StartAttempt();
    bool TryNextAddress();
    void CheckConnecting();
    void Flush();
    void Receive();
    void CheckTimeouts();
    void FailLink(int code, const std::string& text);
    void CloseSocket();
    void SetState(State state);

    AnswerSink& answers_;
    const ClockSource& clock_;
    TcpConnectionOptions options_;

    std::string host_;
    int port_ = 0;
    bool have_target_ = false;

    struct Address {
        int family = 0;
        std::vector<unsigned char> bytes;   // a sockaddr of that family
    };
    std::vector<Address> addresses_;
    std::size_t next_address_ = 0;
    std::string last_connect_error_;

    int fd_ = -1;
    State state_ = State::Disconnected;
    double attempt_started_ = 0;

    std::deque<std::string> send_queue_;
    std::size_t front_written_ = 0;   // bytes of the front frame already on the wire
    std::size_t queued_bytes_ = 0;
    // Since when a sent frame waits for traffic back; negative: nothing waits.
    double awaiting_since_ = -1;
    FrameReader reader_;
};

// Makes a TcpGameConnection on the host's answer queue and clock the connection of its native part.
void InstallTcpGameConnection(Host& host, TcpConnectionOptions options = {});

}  // namespace vellory::platform::native
