// tests/platform/tcp_connection_test.cpp: the game-server socket against a tiny peer on a loopback
// ephemeral port: queued sends, frames both ways, each link fault with its code, time-outs on the
// manual clock, reconnect, the host hand-off, and no login in the log.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/host.h"
#include "platform/native/tcp_connection.h"
#include "platform/native/wire.h"
#include "tests/support/log_oracle.h"
#include "tests/support/temp_dir.h"

namespace vellory::platform::native {
namespace {

std::string ArgText(const HostArg& arg) {
    return std::visit([](const auto& v) -> std::string {
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>) return v;
        else return std::to_string(v);
    }, arg);
}

std::string CallText(const std::string& name, const std::vector<HostArg>& args) {
    std::string line = name;
    for (const auto& arg : args) line += " " + ArgText(arg);
    return line;
}

class RecordingSink final : public AnswerSink {
public:
    void PostNotification(std::string text) override { calls.push_back("notification " + text); }
    void PostGlobalCall(std::string name, std::vector<HostArg> args) override { calls.push_back(CallText(name, args)); }
    std::vector<std::string> calls;
};

// The server side: one listening socket on an ephemeral loopback port, one accepted link at a time.
class LoopbackPeer {
public:
    explicit LoopbackPeer(int backlog = 4) {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listen_fd_, backlog), 0);
        socklen_t length = sizeof address;
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackPeer() {
        CloseLink();
        ::close(listen_fd_);
    }
    int port() const { return port_; }

    // True once a client was accepted (waits up to `ms`).
    bool Accept(int ms = 2000) {
        pollfd p{listen_fd_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return false;
        CloseLink();
        link_fd_ = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        return link_fd_ >= 0;
    }
    void Write(const std::string& bytes) {
        ASSERT_EQ(::send(link_fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    // Frames the client sent, reading until `count` came or 2 s passed.
    std::vector<Frame> ReadFrames(std::size_t count) {
        std::vector<Frame> frames;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (frames.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd p{link_fd_, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0) continue;
            char chunk[4096];
            ssize_t got = ::recv(link_fd_, chunk, sizeof chunk, 0);
            if (got <= 0) break;
            reader_.Feed(std::string_view(chunk, static_cast<std::size_t>(got)));
            while (auto frame = reader_.Next()) frames.push_back(std::move(*frame));
        }
        return frames;
    }
    void CloseLink() {
        if (link_fd_ >= 0) ::close(link_fd_);
        link_fd_ = -1;
        reader_.Reset();
    }

private:
    int listen_fd_ = -1;
    int link_fd_ = -1;
    int port_ = 0;
    FrameReader reader_;
};

// A port nobody listens on: bound once to learn it, then closed.
int ClosedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

class TcpConnectionTest : public ::testing::Test {
protected:
    TcpGameConnection& connection(TcpConnectionOptions options = {}) {
        if (!connection_) connection_ = std::make_unique<TcpGameConnection>(sink, clock, options);
        return *connection_;
    }
    // Polls until `done` holds; loopback needs a moment of real time between the two ends.
    bool PollUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 2000; ++i) {
            connection_->Poll();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    bool Saw(const std::string& call) const {
        return std::find(sink.calls.begin(), sink.calls.end(), call) != sink.calls.end();
    }
    bool SawPrefix(const std::string& prefix) const {
        for (const auto& call : sink.calls)
            if (call.rfind(prefix, 0) == 0) return true;
        return false;
    }
    // Connects to the peer and waits for the link on both ends.
    void ConnectLink(TcpConnectionOptions options = {}) {
        connection(options).Connect("127.0.0.1", peer.port());
        ASSERT_TRUE(peer.Accept());
        ASSERT_TRUE(PollUntil([&] { return connection_->state() == TcpGameConnection::State::Connected; }));
    }

    testing::LogOracle log;
    LoopbackPeer peer;
    RecordingSink sink;
    ManualClockSource clock;
    std::unique_ptr<TcpGameConnection> connection_;
};

// Requests posted while connecting leave in order once connected; whole frames from the server
// come back as messages in arrival order, however the server's writes cut them.
TEST_F(TcpConnectionTest, QueuedSendsLeaveOnConnectAndFramesComeBackInOrder) {
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        sink.calls.clear();
        connection().Connect(host, peer.port());
        const std::string login = R"([{"event":"user.authenticate","token":"t"}])";
        const std::string ping = R"([{"event":"user.ping"}])";
        connection().SendMessage(0, login);
        connection().SendMessage(1, ping);
        EXPECT_EQ(connection().queued_bytes(), 2 * kFrameHeaderSize + login.size() + ping.size());
        ASSERT_TRUE(peer.Accept());
        ASSERT_TRUE(PollUntil([&] { return connection_->state() == TcpGameConnection::State::Connected; }));

        auto frames = peer.ReadFrames(2);
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].plugin, 0);
        EXPECT_EQ(frames[0].payload, login);
        EXPECT_EQ(frames[1].plugin, 1);
        EXPECT_EQ(frames[1].payload, ping);
        EXPECT_EQ(connection().queued_bytes(), 0u);

        std::string replies = EncodeFrame(0, R"([{"event":"user.authenticate"}])") + EncodeFrame(1, "[{\"n\":\"\xC3\xA9\"}]") +
                              EncodeFrame(1, R"([{"event":"lobby.init"}])");
        peer.Write(replies.substr(0, replies.size() - 5));
        ASSERT_TRUE(PollUntil([&] { return sink.calls.size() >= 4; }));
        peer.Write(replies.substr(replies.size() - 5));
        ASSERT_TRUE(PollUntil([&] { return sink.calls.size() >= 5; }));
        EXPECT_EQ(sink.calls, (std::vector<std::string>{
                                  "OnVornConnectionStateChanged 1",
                                  "OnVornConnectionStateChanged 2",
                                  R"(OnVornConnectionMessage 0 0 [{"event":"user.authenticate"}])",
                                  "OnVornConnectionMessage 1 1 [{\"n\":\"\xC3\xA9\"}]",
                                  R"(OnVornConnectionMessage 1 1 [{"event":"lobby.init"}])",
                              }));
        connection().Disconnect();
    }
}

// Each fault of the link ends it: state 0, then the error with its code; frames that arrived
// whole before the fault are still delivered, and the socket is closed for the peer too.
TEST_F(TcpConnectionTest, LinkFaultsReportStateThenErrorCode) {
    std::string bad_crc = EncodeFrame(1, "[2]");
    bad_crc.back() = '3';
    const std::string bad_header("\xFF\xFF\xFF\xFF\x01\x00\x00\x00\x00", 9);
    struct Case {
        const char* name;
        std::string bytes;   // what the peer writes after one good frame
        bool close;          // then closes its end
        std::string error;
    };
    const Case cases[] = {
        {"crc mismatch", bad_crc, false, "OnVornConnectionError 4 Frame hash mismatch"},
        {"bad header", bad_header, false, "OnVornConnectionError 3 Invalid frame header"},
        {"peer close", "", true, "OnVornConnectionError 0 Connection closed by peer"},
        {"peer close mid-frame", EncodeFrame(1, "[3]").substr(0, 11), true,
         "OnVornConnectionError 0 Connection closed by peer"},
    };
    log.Expect("VornConnection error ");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectLink();
        sink.calls.clear();
        peer.Write(EncodeFrame(1, "[1]") + c.bytes);
        if (c.close) peer.CloseLink();
        ASSERT_TRUE(PollUntil([&] { return connection_->state() == TcpGameConnection::State::Disconnected; }));
        EXPECT_EQ(sink.calls, (std::vector<std::string>{"OnVornConnectionMessage 1 1 [1]", "OnVornConnectionStateChanged 0",
                                                         c.error}));
        if (!c.close) {
            EXPECT_TRUE(peer.ReadFrames(1).empty());   // reads the end of the stream
        }
        // Polling a closed link reports nothing more.
        connection_->Poll();
        EXPECT_EQ(sink.calls.size(), 3u);
        peer.CloseLink();
    }
}

// Time-outs run on the host's clock: a frame left unanswered for the receive time-out is code 2,
// any traffic back restarts the wait, and a link with nothing sent never times out.
TEST_F(TcpConnectionTest, ReceiveTimeoutCountsFromUnansweredSend) {
    log.Expect("VornConnection error 2: Receive timed out");
    ConnectLink({.receive_timeout = 10});
    clock.Advance(1000);
    connection_->Poll();
    EXPECT_EQ(connection_->state(), TcpGameConnection::State::Connected);

    connection_->SendMessage(1, "[1]");
    clock.Advance(6);
    peer.Write(EncodeFrame(1, "[\"pong\"]"));
    ASSERT_TRUE(PollUntil([&] { return Saw(R"(OnVornConnectionMessage 1 1 ["pong"])"); }));
    clock.Advance(9.5);   // 15.5 s after the send, 9.5 s after the answer
    connection_->Poll();
    EXPECT_EQ(connection_->state(), TcpGameConnection::State::Connected);

    connection_->SendMessage(1, "[2]");
    clock.Advance(9.9);
    connection_->Poll();
    EXPECT_EQ(connection_->state(), TcpGameConnection::State::Connected);
    clock.Advance(0.1);
    connection_->Poll();
    EXPECT_EQ(connection_->state(), TcpGameConnection::State::Disconnected);
    EXPECT_EQ(sink.calls.back(), "OnVornConnectionError 2 Receive timed out");
}

// More waiting bytes than the bound is code 1: the link is given up, the queue emptied, and the
// frame that did not fit never reaches the server.
TEST_F(TcpConnectionTest, FullSendQueueIsOverflowError) {
    log.Expect("dropped: send queue full");
    log.Expect("VornConnection error 1: Send queue overflow");
    connection({.max_send_queue_bytes = 2 * (kFrameHeaderSize + 10)}).Connect("127.0.0.1", peer.port());
    connection().SendMessage(1, "[\"aaaaaa\"]");
    connection().SendMessage(1, "[\"bbbbbb\"]");
    EXPECT_EQ(connection().state(), TcpGameConnection::State::Connecting);
    connection().SendMessage(1, "[\"c\"]");
    EXPECT_EQ(connection().state(), TcpGameConnection::State::Disconnected);
    EXPECT_EQ(connection().queued_bytes(), 0u);
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"OnVornConnectionStateChanged 1", "OnVornConnectionStateChanged 0",
                                                     "OnVornConnectionError 1 Send queue overflow"}));
    if (peer.Accept(200)) {
        EXPECT_TRUE(peer.ReadFrames(1).empty());
    }
}

// A connect the server never completes is code 2 after the connect time-out on the host's clock.
TEST_F(TcpConnectionTest, ConnectTimeoutIsTimeoutError) {
    log.Expect("VornConnection error 2: Connect timed out");
    // With a backlog of 0, one unaccepted client fills the queue and later handshakes stall.
    LoopbackPeer stalled(0);
    int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(stalled.port()));
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    connection({.connect_timeout = 5}).Connect("127.0.0.1", stalled.port());
    for (int i = 0; i < 20; ++i) {
        connection_->Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    clock.Advance(4.9);
    connection_->Poll();
    EXPECT_EQ(connection_->state(), TcpGameConnection::State::Connecting);
    clock.Advance(0.1);
    connection_->Poll();
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"OnVornConnectionStateChanged 1", "OnVornConnectionStateChanged 0",
                                                     "OnVornConnectionError 2 Connect timed out"}));
    ::close(filler);
}

// A send without a link is refused with error 0 so the caller's reconnect path runs, and the log
// line for it never shows a login: plugin 0 is hidden whole, tokens elsewhere are scrubbed.
TEST_F(TcpConnectionTest, SendWithoutLinkIsErrorAndKeepsLoginOutOfLog) {
    log.Expect("dropped: not connected");
    connection().SendMessage(0, R"([{"event":"user.authenticate","token":"SECRET0"}])");
    connection().SendMessage(1, R"([{"event":"user.invite","token":"SECRET1"}])");
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"OnVornConnectionError 0 Not connected",
                                                     "OnVornConnectionError 0 Not connected"}));
    EXPECT_TRUE(log.Contains("VornConnection SendMessage 0 0 <hidden> dropped: not connected"));
    EXPECT_TRUE(log.Contains("user.invite"));
    EXPECT_FALSE(log.Contains("SECRET")) << log.Joined();

    // After a link ended, too.
    ConnectLink();
    connection_->Disconnect();
    sink.calls.clear();
    connection_->SendMessage(1, "[1]");
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"OnVornConnectionError 0 Not connected"}));
}

// Reconnect goes to the last host and port, also after Disconnect; without one it is error 0.
// A refused connect is state 1, 0 and error 0.
TEST_F(TcpConnectionTest, ReconnectUsesLastTargetAndRefusalIsGenericError) {
    log.Expect("Reconnect failed: no previous connection");
    log.Expect("Can't connect to 127.0.0.1:");
    connection().Reconnect();
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"OnVornConnectionError 0 No previous connection to reconnect to"}));

    ConnectLink();
    connection_->Disconnect();
    peer.CloseLink();
    sink.calls.clear();
    connection_->Reconnect();
    connection_->SendMessage(1, "[\"again\"]");
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(PollUntil([&] { return connection_->state() == TcpGameConnection::State::Connected; }));
    auto frames = peer.ReadFrames(1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].payload, "[\"again\"]");
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"OnVornConnectionStateChanged 1", "OnVornConnectionStateChanged 2"}));

    // Connect while linked drops the old link for a new target.
    sink.calls.clear();
    connection_->Connect("127.0.0.1", ClosedPort());
    ASSERT_TRUE(PollUntil([&] { return connection_->state() == TcpGameConnection::State::Disconnected; }));
    ASSERT_EQ(sink.calls.size(), 3u);
    EXPECT_EQ(sink.calls[0], "OnVornConnectionStateChanged 1");
    EXPECT_EQ(sink.calls[1], "OnVornConnectionStateChanged 0");
    EXPECT_EQ(sink.calls[2].rfind("OnVornConnectionError 0 Can't connect to 127.0.0.1:", 0), 0u) << sink.calls[2];
}

// Installed in a host, the connection is driven by the native commands and the host's Pump,
// and its answers reach the global caller.
TEST(TcpConnectionHost, NativeCommandsDriveTheInstalledSocket) {
    testing::LogOracle log;
    testing::TempDir dir;
    std::filesystem::create_directories(dir.path() / "data");
    ManualClockSource clock;
    Host::Options options;
    options.roots = {dir.path() / "home", dir.path() / "data"};
    options.clock = &clock;
    options.secrets = Host::SecretsChoice::Memory;
    Host host(options);
    std::vector<std::string> seen;
    host.SetGlobalCaller(
        [&](const std::string& name, const std::vector<HostArg>& args) { seen.push_back(CallText(name, args)); });
    InstallTcpGameConnection(host, {});
    LoopbackPeer peer;

    auto pump_until = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 2000 && !done(); ++i) {
            host.Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };
    host.native().PostNativeCommand("VornConnection Connect localhost " + std::to_string(peer.port()));
    host.native().PostNativeCommand(R"(VornConnection SendMessage 1 1 '[{"event":"user.ping"}]')");
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(pump_until([&] { return seen.size() >= 2; }));
    auto frames = peer.ReadFrames(1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].payload, R"([{"event":"user.ping"}])");
    peer.Write(EncodeFrame(1, R"([{"event":"user.ping"}])"));
    ASSERT_TRUE(pump_until([&] { return seen.size() >= 3; }));
    EXPECT_EQ(seen, (std::vector<std::string>{"OnVornConnectionStateChanged 1", "OnVornConnectionStateChanged 2",
                                              R"(OnVornConnectionMessage 1 1 [{"event":"user.ping"}])"}));
    host.native().PostNativeCommand("VornConnection Disconnect");
    ASSERT_TRUE(pump_until([&] { return seen.size() >= 4; }));
    EXPECT_EQ(seen.back(), "OnVornConnectionStateChanged 0");
}

}  // namespace
}  // namespace vellory::platform::native
