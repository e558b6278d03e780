// platform/native/tcp_connection.cpp: the non-blocking game-server socket (contract in tcp_connection.h).
#include "platform/native/tcp_connection.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host.h"
#include "platform/log.h"

namespace vellory::platform::native {
namespace {

// Runs one non-blocking TCP link as a state machine that Poll advances. Connect or Reconnect
// resolves the host and starts an attempt, later Polls move it through the resolved addresses
// until one answers, and from then on each Poll reads, writes and checks the timeouts. SendMessage
// queues whole encoded frames, which Flush writes as far as the socket takes them, while Receive
// passes incoming bytes through the frame reader and posts the frames as global calls. Failures go
// through FailLink, which drops the socket and both directions' buffers before it reports.
constexpr std::size_t kReadChunk = 64 * 1024;
// Bytes read in one Poll at most, so a flooding peer cannot hold the pump.
constexpr std::size_t kMaxReadPerPoll = 4 * 1024 * 1024;

// These values go out as the first argument of OnVornConnectionError, so renumbering them changes
// what its handlers see.
enum ErrorCode : int { kGeneric = 0, kSendQueueOverflow = 1, kTimeout = 2, kInvalidHeader = 3, kHashMismatch = 4 };

std::string ErrnoText(int error) { return std::strerror(error); }

}  // namespace

TcpGameConnection::TcpGameConnection(AnswerSink& answers, const ClockSource& clock, TcpConnectionOptions options)
    : answers_(answers), clock_(clock), options_(options) {}

TcpGameConnection::~TcpGameConnection() { CloseSocket(); }

void TcpGameConnection::Connect(const std::string& host, int port) {
    host_ = host;
    port_ = port;
    have_target_ = true;
    StartAttempt();
}

// Reuses the target stored by the last Connect, which neither Disconnect nor a failed link clears.
void TcpGameConnection::Reconnect() {
    if (!have_target_) {
        Log("VornConnection Reconnect failed: no previous connection");
        answers_.PostGlobalCall("OnVornConnectionError",
                                {std::int64_t{kGeneric}, std::string("No previous connection to reconnect to")});
        return;
    }
    StartAttempt();
}

void TcpGameConnection::Disconnect() {
    CloseSocket();
    SetState(State::Disconnected);
}

void TcpGameConnection::StartAttempt() {
    // The old link's queue and half-read frame go first, so nothing from it can leak into the new
    // one. The state is left alone here, which is why a live link replaced by a new attempt goes
    // straight to Connecting without reporting 0.
    CloseSocket();
    Log("VornConnection connecting to ", host_, ":", port_);
    SetState(State::Connecting);
    // One start time covers the whole attempt: moving on to another address does not restart it,
    // so several slow addresses share one connect_timeout.
    attempt_started_ = clock_.Now();
    last_connect_error_.clear();

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port_);
    int rc = getaddrinfo(host_.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) {
        FailLink(kGeneric, "Can't resolve '" + host_ + "': " + gai_strerror(rc));
        return;
    }
    // The addresses are copied out because later Polls still walk them, long after freeaddrinfo
    // has released the resolver's list.
    for (addrinfo* ai = found; ai; ai = ai->ai_next) {
        Address address;
        address.family = ai->ai_family;
        auto* bytes = reinterpret_cast<const unsigned char*>(ai->ai_addr);
        address.bytes.assign(bytes, bytes + ai->ai_addrlen);
        addresses_.push_back(std::move(address));
    }
    freeaddrinfo(found);
    // False here means that every address failed at once. Otherwise the state stays Connecting and
    // CheckConnecting settles the result.
    if (!TryNextAddress())
        FailLink(kGeneric, "Can't connect to " + host_ + ":" + std::to_string(port_) + ": " + last_connect_error_);
}

// Starts a non-blocking connect to the next address; false when none is left.
bool TcpGameConnection::TryNextAddress() {
    while (next_address_ < addresses_.size()) {
        const Address& address = addresses_[next_address_++];
        int fd = ::socket(address.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            last_connect_error_ = ErrnoText(errno);
            continue;
        }
        // With TCP_NODELAY a small frame leaves at once instead of waiting for earlier data to be
        // acknowledged. A failure only costs latency, so the result is ignored.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(address.bytes.data()),
                           static_cast<socklen_t>(address.bytes.size()));
        // Even an immediate success stays in Connecting: the next Poll finds the socket writable
        // and makes the switch, so there is one path to Connected.
        if (rc == 0 || errno == EINPROGRESS) {
            fd_ = fd;
            return true;
        }
        // errno is read before close, which could overwrite it.
        last_connect_error_ = ErrnoText(errno);
        ::close(fd);
    }
    return false;
}

void TcpGameConnection::SendMessage(int plugin, const std::string& json) {
    if (state_ == State::Disconnected) {
        // The caller's error policy reconnects; what must survive is replayed from its stored list.
        Log(DescribeSendMessage(plugin, json), " dropped: not connected");
        answers_.PostGlobalCall("OnVornConnectionError", {std::int64_t{kGeneric}, std::string("Not connected")});
        return;
    }
    std::string frame = EncodeFrame(plugin, json);
    // The front frame counts in full until its last byte is written. With the default limit of
    // 1048576 and 1048570 bytes waiting, a 1-byte payload makes a 10-byte frame, and 1048580 is
    // over, so the link fails; a sum of exactly 1048576 still fits.
    if (queued_bytes_ + frame.size() > options_.max_send_queue_bytes) {
        Log(DescribeSendMessage(plugin, json), " dropped: send queue full (", queued_bytes_, " bytes waiting)");
        FailLink(kSendQueueOverflow, "Send queue overflow");
        return;
    }
    queued_bytes_ += frame.size();
    send_queue_.push_back(std::move(frame));
    if (state_ == State::Connected) {
        // Only the first unanswered send starts the wait, so a caller that keeps sending cannot
        // push the receive timeout away. It is set before Flush because a failing Flush resets it
        // to -1.
        if (awaiting_since_ < 0) awaiting_since_ = clock_.Now();
        Flush();
    }
}

void TcpGameConnection::Poll() {
    // The state is read anew before each step since any step can change it: a connect that
    // completes here is read from in the same Poll, and a link that Receive fails is not flushed.
    // Timeouts come last, so traffic that has just arrived counts.
    if (state_ == State::Connecting) CheckConnecting();
    if (state_ == State::Connected) Receive();
    if (state_ == State::Connected) Flush();
    CheckTimeouts();
}

void TcpGameConnection::CheckConnecting() {
    pollfd p{fd_, POLLOUT, 0};
    // A zero timeout only asks whether the connect has finished. Not ready and a failed poll both
    // mean trying again at the next Poll, with the connect timeout as the bound.
    if (::poll(&p, 1, 0) <= 0) return;
    int error = 0;
    socklen_t length = sizeof error;
    // A socket becomes writable on failure as well as on success; SO_ERROR tells the two apart.
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error != 0) {
        last_connect_error_ = ErrnoText(error);
        ::close(fd_);
        // Only the descriptor is dropped. CloseSocket would also clear the remaining addresses and
        // the frames queued while connecting, which the next address still needs.
        fd_ = -1;
        if (!TryNextAddress())
            FailLink(kGeneric, "Can't connect to " + host_ + ":" + std::to_string(port_) + ": " + last_connect_error_);
        return;
    }
    addresses_.clear();
    next_address_ = 0;
    Log("VornConnection connected to ", host_, ":", port_);
    SetState(State::Connected);
    // Frames queued during the connect start their wait for an answer now, not when they were
    // queued.
    if (!send_queue_.empty()) awaiting_since_ = clock_.Now();
    Flush();
}

void TcpGameConnection::Flush() {
    while (state_ == State::Connected && !send_queue_.empty()) {
        const std::string& front = send_queue_.front();
        // A send may take only part of a frame, so front_written_ marks where the next one
        // resumes. MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE
        // that would end the process.
        ssize_t sent = ::send(fd_, front.data() + front_written_, front.size() - front_written_, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            if (errno == EINTR) continue;
            // FailLink clears the queue, which leaves `front` dangling, so the return must follow
            // at once.
            FailLink(kGeneric, "Connection lost while sending: " + ErrnoText(errno));
            return;
        }
        front_written_ += static_cast<std::size_t>(sent);
        if (front_written_ == front.size()) {
            queued_bytes_ -= front.size();
            front_written_ = 0;
            send_queue_.pop_front();
        }
    }
}

void TcpGameConnection::Receive() {
    bool closed = false;
    int read_error = 0;
    std::size_t total = 0;
    char chunk[kReadChunk];
    // Full chunks reach the cap after 64 reads; what is left stays in the socket for the next
    // Poll.
    while (total < kMaxReadPerPoll) {
        ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
        if (got > 0) {
            reader_.Feed(std::string_view(chunk, static_cast<std::size_t>(got)));
            total += static_cast<std::size_t>(got);
            continue;
        }
        if (got == 0) {
            closed = true;
        } else if (errno == EINTR) {
            continue;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            read_error = errno;
        }
        break;
    }
    // Any bytes count as an answer, even part of a frame. The wait ends if all frames are written;
    // otherwise it starts over for those still queued.
    if (total > 0) awaiting_since_ = send_queue_.empty() ? -1 : clock_.Now();

    // Frames that arrived whole before a fault or a close are still delivered.
    while (auto frame = reader_.Next()) {
        auto plugin = std::int64_t{frame->plugin};
        answers_.PostGlobalCall("OnVornConnectionMessage", {plugin, plugin, std::move(frame->payload)});
    }
    // A reader fault outranks a close or read error seen in the same Poll, so the more specific
    // code is reported.
    if (reader_.fault() == FrameReader::Fault::InvalidHeader) {
        FailLink(kInvalidHeader, "Invalid frame header");
    } else if (reader_.fault() == FrameReader::Fault::HashMismatch) {
        FailLink(kHashMismatch, "Frame hash mismatch");
    } else if (closed) {
        FailLink(kGeneric, "Connection closed by peer");
    } else if (read_error != 0) {
        FailLink(kGeneric, "Connection lost: " + ErrnoText(read_error));
    }
}

void TcpGameConnection::CheckTimeouts() {
    double now = clock_.Now();
    if (state_ == State::Connecting && now - attempt_started_ >= options_.connect_timeout) {
        FailLink(kTimeout, "Connect timed out");
    } else if (state_ == State::Connected && awaiting_since_ >= 0 &&
               now - awaiting_since_ >= options_.receive_timeout) {
        FailLink(kTimeout, "Receive timed out");
    }
}

void TcpGameConnection::FailLink(int code, const std::string& text) {
    Log("VornConnection error ", code, ": ", text);
    // The state changes before the error is posted, so handlers get state 0 first and then the
    // reason.
    CloseSocket();
    SetState(State::Disconnected);
    answers_.PostGlobalCall("OnVornConnectionError", {std::int64_t{code}, text});
}

// Resets everything tied to one link but not state_, so a caller that ends a link must set the
// state itself. Safe to repeat: with fd_ at -1 nothing is closed twice.
void TcpGameConnection::CloseSocket() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    addresses_.clear();
    next_address_ = 0;
    send_queue_.clear();
    front_written_ = 0;
    queued_bytes_ = 0;
    awaiting_since_ = -1;
    reader_.Reset();
}

void TcpGameConnection::SetState(State state) {
    // Setting the current state again posts nothing, so a second Disconnect is silent.
    if (state == state_) return;
    state_ = state;
    answers_.PostGlobalCall("OnVornConnectionStateChanged", {std::int64_t{static_cast<int>(state)}});
}

void InstallTcpGameConnection(Host& host, TcpConnectionOptions options) {
    auto& native = host.native();
    native.SetGameConnection(std::make_unique<TcpGameConnection>(native.answers(), host.clock(), options));
}

}  // namespace vellory::platform::native
