// devserver/game_server.cpp: the stand-in game server's sockets and answers. Header: game_server.h.
#include "devserver/game_server.h"
#include "devserver/game_server_internal.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/log.h"
#include "platform/native/wire.h"

namespace vellory::devserver {

using json = nlohmann::ordered_json;
namespace wire = platform::native;

// One accepted connection. ReadFrom passes received bytes to reader and hands each whole frame to
// HandlePayload; Send appends encoded frames to out, where bytes the socket has not taken yet wait
// for a later Poll turn. CloseLink only marks a link, so references and indices held further up
// the call stack stay valid until Poll erases it at the end of the turn.
struct DevServer::Link {
    int fd = -1;
    // Names the link in the log. The kernel reuses descriptor numbers, while this one counts up
    // with each accept.
    int number = 0;
    wire::FrameReader reader;
    std::string out;
    // Key into players_, looked up again for each request instead of keeping a pointer to the
    // player.
    std::string player_key;   // empty until a login was answered
    bool closed = false;
};

namespace {

// The two larger bonuses are fixed multiples of the plain one: level 5 gives 50000 coins and 1
// diamond, so megaBonus is 100000 and 2, superBonus 250000 and 5.
json LevelJson(const LevelInfo& level) {
    auto pair = [](std::int64_t coins, std::int64_t diamonds) { return json{{"coins", coins}, {"diamonds", diamonds}}; };
    return json{{"id", level.id},
                {"wagering", level.wagering},
                {"maxBetId", level.max_bet_id},
                {"bonus", pair(level.bonus_coins, level.bonus_diamonds)},
                {"megaBonus", pair(level.bonus_coins * 2, level.bonus_diamonds * 2)},
                {"superBonus", pair(level.bonus_coins * 5, level.bonus_diamonds * 5)}};
}

json WinsJson(const SpinOutcome& outcome) {
    // Starting from an explicit array makes a spin without wins serialize as [] and not as null.
    json wins = json::array();
    for (const auto& w : outcome.wins)
        wins.push_back(json{{"type", w.type}, {"line", w.line}, {"payout", w.payout}, {"symbols", w.cells}});
    return wins;
}

// The fields that "slot.spin" and "slot.init" share: the stops and what they paid.
void PutOutcome(json& event, const SpinOutcome& outcome, bool bonus, int free_spins) {
    event["reels"] = outcome.stops;
    event["bonus"] = bonus;
    event["freeSpins"] = free_spins;
    event["totalPayout"] = outcome.total_payout;
    // A negative symbol means there was no five in a row; both fields are then left out, not sent
    // as zero.
    if (outcome.five_in_row_symbol >= 0) {
        event["fiveInRowSymbolId"] = outcome.five_in_row_symbol;
        event["fiveInRowSymbolPayout"] = outcome.five_in_row_payout;
    }
    event["wins"] = WinsJson(outcome);
}

// A whole number from a request field, given as a number or as its text.
std::optional<std::int64_t> IntField(const json& request, const char* key) {
    auto it = request.find(key);
    if (it == request.end()) return std::nullopt;
    // A fraction such as 3.0, or a boolean, matches neither branch and gives no value.
    if (it->is_number_integer()) return it->get<std::int64_t>();
    if (it->is_string()) {
        const std::string& text = it->get_ref<const std::string&>();
        char* end = nullptr;
        // strtoll reports overflow through errno and leaves it alone on success, so it has to be
        // cleared first. The text must also be used up: "12" gives 12, while "12a", "" and a
        // number beyond 64 bits give nothing.
        errno = 0;
        const long long v = std::strtoll(text.c_str(), &end, 10);
        if (!text.empty() && end && *end == '\0' && errno == 0) return v;
    }
    return std::nullopt;
}

// Missing fields and fields of other types give the same empty text, so callers can't tell them
// from a field sent empty. A number becomes its JSON text, which makes 42 and "42" the same login
// id.
std::string TextField(const json& request, const char* key) {
    auto it = request.find(key);
    if (it == request.end()) return "";
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number()) return it->dump();
    return "";
}

}  // namespace

// Computes a level from its number alone, with no table and no upper limit. Ids below 1 count as
// level 1.
LevelInfo DevServer::Level(int id) {
    LevelInfo level;
    level.id = std::max(id, 1);
    const std::int64_t n = level.id;
    // A running total from level 1, in hundredths of a coin: level 3 needs 200000 * 3 * 2 / 2 =
    // 600000, which is 400000 more than level 2.
    level.wagering = 200000 * n * (n - 1) / 2;   // 2,000 coins wagered for level 2, then 4,000 more, ...
    level.max_bet_id = level.id + 2;
    level.bonus_coins = 10000 * n;
    // Integer division: levels 1 to 4 give no diamonds, 5 to 9 give one.
    level.bonus_diamonds = n / 5;
    return level;
}

// The seed is read from the member, because the parameter has been moved from by then. At least
// one slot is required since AnswerLogin takes the lobby's bets from the first one.
DevServer::DevServer(DevServerOptions options) : options_(std::move(options)), rng_(options_.seed) {
    if (options_.slots.empty()) Fail("Dev server needs at least one slot");
}

DevServer::~DevServer() { Stop(); }

// Does nothing when already listening. Port 0 lets the kernel choose a free port, and port_ then
// holds the one it chose.
void DevServer::Start() {
    if (listen_fd_ >= 0) return;
    if (options_.host != "127.0.0.1") Fail("Dev server listens on loopback only, not '%s'", options_.host.c_str());
    if (options_.port < 0 || options_.port > 65535) Fail("Dev server can't listen on port %d", options_.port);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) Fail("Dev server can't listen on %s:%d: %s", options_.host.c_str(), options_.port, std::strerror(errno));
    // Lets a restarted server bind the same port while connections of the previous run are still
    // in TIME_WAIT.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(options_.port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
        // Saved before close, which may overwrite errno and so lose the real reason.
        const int err = errno;
        ::close(fd);
        Fail("Dev server can't listen on %s:%d: %s", options_.host.c_str(), options_.port, std::strerror(err));
    }
    // Reads the address back because with port 0 the real port is known only after bind.
    // AnswerLogin also builds its default payment URL from port_.
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    listen_fd_ = fd;
    port_ = ntohs(addr.sin_port);
    Log("Dev server listening on 127.0.0.1:", port_);
}

// Can be called repeatedly, and the destructor relies on it. Unsent bytes are discarded with their
// links, but players_ is left alone, so accounts are still there after another Start.
void DevServer::Stop() {
    for (auto& link : links_) CloseLink(*link, "server stopped");
    links_.clear();
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
        listen_fd_ = -1;
    }
}

// One turn of the server: deferred events first, then a wait of up to timeout_ms, then reads and
// writes for the known links, new connections, and last the removal of closed links. Request
// handling runs inside this call, on the caller's thread.
void DevServer::Poll(int timeout_ms) {
    if (listen_fd_ < 0) return;
    SendDeferred();
    std::vector<pollfd> fds;
    // The listener takes entry 0, so link i is at entry i + 1. The loop below depends on this and
    // on links_ not shrinking in between.
    fds.push_back({listen_fd_, POLLIN, 0});
    for (auto& link : links_) {
        const short events = static_cast<short>((hold_reading_ ? 0 : POLLIN) | (link->out.empty() ? 0 : POLLOUT));
        // A held link would still report a hang-up at once; poll skips negative descriptors.
        fds.push_back({events ? link->fd : -1, events, 0});
    }
    const int ready = ::poll(fds.data(), fds.size(), timeout_ms);
    if (ready > 0) {
        // Links accepted now are not in `fds`; they are read on the next turn.
        const std::size_t known = links_.size();
        for (std::size_t i = 0; i < known; ++i) {
            Link& link = *links_[i];
            const short got = fds[i + 1].revents;
            // Hang-ups and errors go through ReadFrom as well: recv still delivers data that
            // arrived earlier, then reports the end or the error.
            if (!link.closed && !hold_reading_ && (got & (POLLIN | POLLHUP | POLLERR))) ReadFrom(link);
            // Checked again because ReadFrom may just have closed the link.
            if (!link.closed && (got & POLLOUT)) WriteTo(link);
        }
        if (fds[0].revents & POLLIN) Accept();
    }
    // Erased here and not in the loop, where removal would shift links away from their poll
    // entries. It also runs after a timeout, to clear links closed while sending deferred events.
    std::erase_if(links_, [](const std::unique_ptr<Link>& link) { return link->closed; });
}

// Takes all waiting connections in one go. The listener is non-blocking, so an empty queue makes
// accept4 fail and ends the loop, as does any other error.
void DevServer::Accept() {
    for (;;) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        auto link = std::make_unique<Link>();
        link->fd = fd;
        link->number = next_link_number_++;
        LogDebug("Dev server: link ", link->number, " opened");
        links_.push_back(std::move(link));
    }
}

// A second call is a no-op, so the descriptor is closed once and the first reason is the one
// logged. The Link object itself stays in links_.
void DevServer::CloseLink(Link& link, const char* why) {
    if (link.closed) return;
    link.closed = true;
    if (link.fd >= 0) ::close(link.fd);
    link.fd = -1;
    Log("Dev server: link ", link.number, " closed (", why, ")");
}

// Drains the socket before handling any frame. A receive error closes the link at once and drops
// frames still in the reader, whereas an orderly close by the client lets them be answered first.
void DevServer::ReadFrom(Link& link) {
    char buffer[16384];
    bool peer_closed = false;
    for (;;) {
        const ssize_t n = ::recv(link.fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            link.reader.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
            continue;
        }
        if (n == 0) {
            peer_closed = true;
            break;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        CloseLink(link, std::strerror(errno));
        return;
    }
    // Frames that came before a close are still handled, as a server would.
    while (!link.closed) {
        auto frame = link.reader.Next();
        if (!frame) break;
        HandlePayload(link, frame->plugin, frame->payload);
    }
    // Looked at after the loop, so whole frames ahead of the damaged one have been handled
    // already.
    if (link.reader.fault() != wire::FrameReader::Fault::None)
        CloseLink(link, link.reader.fault() == wire::FrameReader::Fault::InvalidHeader ? "Invalid frame header" : "Invalid frame hash");
    if (peer_closed) CloseLink(link, "closed by the client");
}

// Sends until out is empty or the socket is full. What remains stays in out, and Poll asks for
// POLLOUT as long as there is some.
void DevServer::WriteTo(Link& link) {
    while (!link.closed && !link.out.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error; without it SIGPIPE
        // would end the process by default.
        const ssize_t n = ::send(link.fd, link.out.data(), link.out.size(), MSG_NOSIGNAL);
        if (n > 0) {
            link.out.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        CloseLink(link, n < 0 ? std::strerror(errno) : "write refused");
    }
}

// Appending behind unsent bytes keeps frames in order and whole, even when an earlier one has gone
// out only in part. The write is tried at once, so a short answer needs no further Poll turn.
void DevServer::Send(Link& link, int plugin, const std::string& json_array) {
    if (link.closed) return;
    link.out += wire::EncodeFrame(plugin, json_array);
    WriteTo(link);
}

// Also reaches links that have not logged in, unlike Push.
void DevServer::SendFrameToAll(int plugin, const std::string& payload) {
    for (auto& link : links_) Send(*link, plugin, payload);
}

// Bypasses EncodeFrame, so a test can send a broken header, a wrong hash or half a frame.
void DevServer::SendBytesToAll(const std::string& bytes) {
    for (auto& link : links_) {
        if (link->closed) continue;
        link->out += bytes;
        WriteTo(*link);
    }
}

// Empties links_ immediately, so call it between Poll turns; a request handler still holds a
// reference to its Link.
void DevServer::DropAllLinks() {
    for (auto& link : links_) CloseLink(*link, "dropped by the test");
    links_.clear();
}

// Tried against each slot, since the next spin may come on any of them. The stops serve one spin
// that passes the slot, bet and money checks; a refused spin leaves them waiting.
void DevServer::ForceNextStops(std::vector<int> stops) {
    for (const auto& slot : options_.slots) EvaluateSpin(slot, stops, 1, 1);   // raises "Bad stops" when they do not fit
    forced_stops_ = std::move(stops);
}

// Applies once. With an empty only_event the next request other than user.ping fails; otherwise it
// waits for that exact event. A second call replaces a failure still pending.
void DevServer::FailNextRequest(int error_id, std::string only_event) {
    pending_failure_ = PendingFailure{error_id, std::move(only_event)};
}

void DevServer::RefuseNextLogin(int status) { refuse_login_status_ = status; }
void DevServer::DropLinkOnNextSpin() { drop_on_spin_ = true; }
// While held, requests are recorded but not carried out, and releasing the hold does not answer
// them later.
void DevServer::HoldAnswers(bool hold) { hold_answers_ = hold; }
// While held, data stays unread in the sockets, so these requests are handled after release, in
// contrast to HoldAnswers.
void DevServer::HoldReading(bool hold) { hold_reading_ = hold; }

// Lists requests in order of arrival, including held, failed and refused ones. One without a text
// event appears as an empty name.
std::vector<std::string> DevServer::ReceivedEvents() const {
    std::vector<std::string> names;
    for (const auto& r : received_) names.push_back(r.event);
    return names;
}

// Compares the login id alone, not the network; if two networks share an id, the first match in
// players_ is returned.
Player* DevServer::FindPlayer(const std::string& login_id) {
    for (auto& [key, player] : players_)
        if (player.login_id == login_id) return &player;
    return nullptr;
}

// A payload is an array of requests handled in order. Text that doesn't parse or isn't an array is
// dropped whole and leaves the link open; an entry that isn't an object is skipped by itself.
void DevServer::HandlePayload(Link& link, int plugin, const std::string& payload) {
    json message;
    try {
        message = json::parse(payload);
    } catch (const json::exception& e) {
        Log("Dev server: Invalid request message dropped (", e.what(), ")");
        return;
    }
    if (!message.is_array()) {
        Log("Dev server: Invalid request message dropped (not an array)");
        return;
    }
    for (const auto& request : message) {
        // A request such as a spin with a pending drop may close the link; the rest of the batch
        // is then abandoned.
        if (link.closed) return;
        if (!request.is_object()) {
            Log("Dev server: Invalid request dropped (not an object)");
            continue;
        }
        HandleRequest(link, plugin, request);
    }
}

// What one request is answered with: frames in order, each a JSON array of events.

json BalanceEvent(const Player& p) {
    return json{{"event", "user.update"}, {"diamonds", p.diamonds}, {"money", p.money}, {"wagering", p.wagering}};
}

// Carries the level reached and the one after it, so level 2 comes with the totals 200000 and
// 600000.
json LevelEvent(int level) {
    return json{{"event", "user.level"},
                {"levels", json{{"currentLevel", LevelJson(DevServer::Level(level))}, {"nextLevel", LevelJson(DevServer::Level(level + 1))}}}};
}

const SlotData* DevServer::FindSlot(std::optional<std::int64_t> id) const {
    if (!id) return nullptr;
    for (const auto& s : options_.slots)
        if (s.id == *id) return &s;
    return nullptr;
}

// Records the request, picks one branch, then sends the collected frames. The order of branches
// matters: a forced failure comes before all of them, ping and login work without a player, and
// everything below the player check may dereference player.
void DevServer::HandleRequest(Link& link, int plugin, const json& request) {
    const std::string event = request.contains("event") && request["event"].is_string() ? request["event"].get<std::string>() : "";
    received_.push_back({plugin, event, request.dump()});
    if (plugin == 0) LogDebug("Dev server: request '", event, "' on plugin 0");   // login fields stay out of the log
    else LogDebug("Dev server: request ", request.dump());
    if (hold_answers_) return;

    Answer answer;
    answer.event = event;
    answer.plugin = plugin;
    // Before login the key is empty and finds nobody, because stored keys contain at least the
    // slash.
    auto player_it = players_.find(link.player_key);
    Player* player = player_it == players_.end() ? nullptr : &player_it->second;

    if (pending_failure_ && (pending_failure_->only_event.empty() ? event != "user.ping" : event == pending_failure_->only_event)) {
        const int id = pending_failure_->error_id;
        // Cleared before answering so that it hits one request. That request is not carried out,
        // so balances and slots stay as they were.
        pending_failure_.reset();
        Log("Dev server: answering '", event, "' with the forced failure ", id);
        answer.Add(plugin == 0 ? 0 : 1, json{{"event", "error"}, {"errorId", id}});
    } else if (event == "user.ping") {
        answer.Add(1, json{{"event", "user.ping"}});
    } else if (event == "user.authenticate") {
        AnswerLogin(link, request, answer);
    } else if (!player) {
        answer.Refuse(kErrorBadRequest, "not logged in");
    } else if (event == "tutorial.complete") {
        // Repeated steps are stored once, and a valid or missing step alike gets no answer.
        const auto step = IntField(request, "step");
        if (step && std::find(player->tutorials.begin(), player->tutorials.end(), *step) == player->tutorials.end())
            player->tutorials.push_back(static_cast<int>(*step));
    } else if (event == "slot.init") {
        AnswerSlotInit(*player, request, answer);
    } else if (event == "slot.spin") {
        AnswerSpin(link, *player, request, answer);
    } else if (event == "slot.exit") {
        player->current_slot.reset();
        answer.Add(1, BalanceEvent(*player));
    } else if (event == "bonus.init" || event == "bonus.pick" || event == "bonus.money" || event == "bonus.exit") {
        AnswerBonus(*player, request, answer);
    } else if (event.rfind("battle.", 0) == 0) {
        // AnswerOther returns false for an event it doesn't know, which makes this the last resort
        // before the refusal.
        AnswerBattle(*player, request, answer);
    } else if (!AnswerOther(*player, request, answer)) {
        answer.Refuse(kErrorBadRequest, "unknown request");
    }
    for (auto& frame : answer.frames)
        if (!frame.events.empty()) Send(link, frame.plugin, frame.events.dump());
}

// Finds or creates the account, ties the link to it, and answers with the login result on plugin
// 0, then the lobby state on plugin 1. Accounts last as long as players_, so a second login finds
// the same user id, money and slots.
void DevServer::AnswerLogin(Link& link, const json& request, Answer& answer) {
    const std::string network = TextField(request, "network");
    const std::string login_id = TextField(request, "loginId");
    const auto version = IntField(request, "version");
    if (login_id.empty() || network.empty()) return answer.Refuse(kErrorBadRequest, "no network or login id");
    // A request without a readable version passes this check.
    if (version && *version < options_.min_protocol_version) return answer.Refuse(kErrorProtocolVersion, "old protocol version");

    const std::string key = network + "/" + login_id;
    // The network is part of the key, so equal login ids on two networks are separate accounts.
    auto [it, created] = players_.try_emplace(key);
    Player& p = it->second;
    if (created) {
        p.network = network;
        p.login_id = login_id;
        p.user_id = next_user_id_++;
        p.money = options_.start_money;
        p.diamonds = options_.start_diamonds;
    }
    // Refused only after the account exists, so the answer can name a user id and a retry gets the
    // same one. The link's player_key is not changed.
    if (refuse_login_status_) {
        const int status = *refuse_login_status_;
        refuse_login_status_.reset();
        Log("Dev server: login of user ", p.user_id, " answered with status ", status);
        answer.Add(0, json{{"event", "user.authenticate"}, {"userId", p.user_id}, {"status", status}});
        return;
    }
    link.player_key = key;
    p.current_slot.reset();   // a new session starts in the lobby; the client enters its slot again
    if (p.battle) {
        // A battle does not outlive its session: the rival has the win, the player starts afresh.
        Log("Dev server: user ", p.user_id, "'s battle ends with the old session");
        p.battle.reset();
    }
    Log("Dev server: ", network, " login of user ", p.user_id);
    answer.Add(0, json{{"event", "user.authenticate"}, {"userId", p.user_id}, {"depositor", false}, {"platformDep", false}, {"status", 0}});

    json lobby{{"event", "lobby.init"},
               {"loginServerUrl", options_.payment_url.empty()
                                      ? "http://127.0.0.1:" + std::to_string(port_) + "/payment/check"
                                      : options_.payment_url},
               {"grantTime", 14400}};
    json bets = json::array();
    for (const auto& b : options_.slots.front().bets) bets.push_back(json{{"id", b.id}, {"money", b.money}});
    lobby["bets"] = std::move(bets);
    // Granted once per account and before BalanceEvent below, so the balance sent with this login
    // already includes it.
    if (!p.welcomed && options_.welcome_coins > 0) {
        p.welcomed = true;
        p.money += options_.welcome_coins;
        p.diamonds += 5;
        lobby["bonus"] = json{{"welcomeCoins", options_.welcome_coins}, {"welcomeDiamonds", 5}};
    }
    lobby["bonuses"] = json::array({json{{"type", 1}, {"coins", 100000}, {"diamonds", 0}, {"expired", false}}});
    lobby["tutorials"] = p.tutorials;
    answer.Add(1, std::move(lobby));
    answer.Add(1, LevelEvent(p.level));
    answer.Add(1, BalanceEvent(p));
    json slots = json::array();
    for (const auto& s : options_.slots)
        slots.push_back(json{{"id", s.id}, {"path", s.path}, {"gameName", s.game_name}, {"level", s.level},
                             {"lines", s.lines},
                             {"isVote", slots_voted_ || std::count(p.voted_slots.begin(), p.voted_slots.end(), s.id) > 0}, {"feature", s.feature}, {"gameLevel", s.level}});
    answer.Add(1, json{{"event", "slots.update"}, {"slots", std::move(slots)}});

    // The shop, boosters and promotions come in a frame of their own, as on the real link, so that a
    // fault in one of them cannot keep the lobby set-up above from being recorded.
    answer.Break();
    answer.Add(1, json{{"event", "wheel.update"}, {"coins", {10000, 20000, 50000, 100000, 200000, 500000}}});
    // Amounts are hundredths of a coin: package(5000000, 1000000, ...) gives a totalMoney of
    // 6000000 and a networkMoney of 50000.
    auto package = [](std::int64_t money, std::int64_t bonus, const char* product) {
        return json{{"money", money}, {"bonus", bonus}, {"totalMoney", money + bonus}, {"totalBonusMoney", bonus},
                    {"networkMoney", money / 100}, {"productId", product}};
    };
    answer.Add(1, json{{"event", "payments.update"},
                       {"payments", json::array({package(1000000, 0, "chips_small"), package(5000000, 1000000, "chips_large")})},
                       {"bonuses", [this] {
                            json bonuses = json::array();
                            for (const auto& [level, bonus] : level_bonuses_) bonuses.push_back(json{{"levelFrom", level}, {"bonus", bonus}});
                            return bonuses;
                        }()}});
    answer.Add(1, json{{"event", "diamonds.update"}, {"payments", json::array({package(50, 0, "diamonds_small")})}});
    answer.Add(1, json{{"event", "powerup.store"},
                       {"powerups", json::array({json{{"id", 1}, {"type", 1}, {"price", 5}, {"value", 10}, {"duration", 1}}})}});
    answer.Add(1, json{{"event", "powerup.update"},
                       {"powerups", json::array({json{{"id", 1}, {"count", 0}, {"enable", false}, {"spinsLeft", 0}}})}});
    answer.Add(1, json{{"event", "promo.init"}, {"promoActions", json::array()}});
    AddLoginExtras(p, answer);
}

// Enters a slot and describes it in full. State is kept per player and slot, so coming back shows
// the last stops, bet, lines and remaining free spins again; AnswerSpin accepts only the slot
// entered here.
void DevServer::AnswerSlotInit(Player& player, const json& request, Answer& answer) {
    const SlotData* slot = FindSlot(IntField(request, "slotId"));
    if (!slot) return answer.Refuse(kErrorBadRequest, "unknown slot");
    if (player.level < slot->level) return answer.Refuse(kErrorSlotLevelTooHigh, "level too low");

    SlotState& state = player.slots[slot->id];
    const bool first = !state.visited;
    // The first visit draws a random stop for each reel but pays nothing: the outcome is empty
    // apart from the stops.
    if (first) {
        state.visited = true;
        for (const auto& strip : slot->reels) state.stops.push_back(static_cast<int>(rng_() % strip.size()));
        state.last = SpinOutcome{};
        state.last.stops = state.stops;
        state.bet_id = slot->bets.front().id;
        state.lines = slot->lines;
    }
    player.current_slot = slot->id;

    // The bonus row (id 0) gives coins for the picks at the current bet; symbol rows give their figures.
    const BetStep* bet = slot->FindBet(state.bet_id);
    // If the remembered bet is not among the slot's steps, the first step stands in for it.
    const std::int64_t total_bet = (bet ? bet->money : slot->bets.front().money) * state.lines;
    json paytable = json::array();
    if (!slot->bonus_picks.empty()) {
        // Requires prizes wherever bonus_picks is filled, as both iterators are dereferenced
        // below. With 3 picks, prizes from 1 to 10 and a total bet of 2500, win is 3 * 1 * 2500 /
        // 100 = "75" and maxWin "750".
        const auto [lo, hi] = std::minmax_element(slot->bonus_prizes.begin(), slot->bonus_prizes.end());
        json pays = json::array();
        for (const auto& [count, picks] : slot->bonus_picks)
            pays.push_back(json{{"count", count},
                                {"win", std::to_string(picks * *lo * total_bet / 100)},
                                {"maxWin", std::to_string(picks * *hi * total_bet / 100)}});
        paytable.push_back(json{{"id", 0}, {"pays", std::move(pays)}});
    }
    auto symbol_row = [](int id, const std::map<int, std::int64_t>& by_count) {
        json pays = json::array();
        for (const auto& [count, win] : by_count) pays.push_back(json{{"count", count}, {"win", std::to_string(win)}});
        return json{{"id", id}, {"pays", std::move(pays)}};
    };
    for (const auto& [symbol, by_count] : slot->pays) paytable.push_back(symbol_row(symbol, by_count));
    if (const int scatter = slot->scatter_symbol(); scatter >= 0) paytable.push_back(symbol_row(scatter, slot->scatter_pays));

    // True while a bonus won on this slot is unfinished, so a client that comes back can take it
    // up again.
    const bool bonus = player.bonus && player.bonus->slot_id == slot->id;
    json init{{"event", "slot.init"}, {"slotId", slot->id}, {"bonusMode", 1}, {"showBonusIcons", false}, {"double", false},
              {"betId", state.bet_id}, {"lines", state.lines}, {"symbols", slot->reels}};
    PutOutcome(init, state.last, bonus, state.free_spins_left);
    init["paytable"] = std::move(paytable);
    init["isFirst"] = first;
    answer.Add(1, std::move(init));
}

// Plays one spin: checks, choice of stops, payout, series and bonus bookkeeping, levels, then the
// events. Apart from the forced link drop, nothing is changed until the bet and the money have
// been checked.
void DevServer::AnswerSpin(Link& link, Player& player, const json& request, Answer& answer) {
    const SlotData* slot = FindSlot(IntField(request, "slotId"));
    if (!slot || player.current_slot != slot->id) return answer.Refuse(kErrorSlotNotEntered, "slot not entered");
    if (drop_on_spin_) {
        drop_on_spin_ = false;
        CloseLink(link, "dropped mid-spin by the test");
        return;
    }
    SlotState& state = player.slots[slot->id];
    // A free spin plays the bet and lines that won the series, whatever the request says.
    const bool free_spin = state.free_spins_left > 0;
    const int bet_id = free_spin ? state.free_spins_bet_id : static_cast<int>(IntField(request, "betId").value_or(-1));
    const int lines = free_spin ? state.free_spins_lines : static_cast<int>(IntField(request, "lines").value_or(-1));
    const BetStep* bet = slot->FindBet(bet_id);
    if (!bet || lines < 1 || (lines > slot->lines && lines != 99)) return answer.Refuse(kErrorBadRequest, "unknown bet or line count");
    // Free spins cost nothing, so they add nothing to wagering and can't fail for lack of money.
    const std::int64_t stake = free_spin ? 0 : bet->money * lines;
    if (player.money < stake) return answer.Refuse(kErrorNotEnoughMoney, "not enough money");

    std::vector<int> stops;
    // A battle's spins are not the slot's showcase: its script would bring free spins mid-battle.
    const bool scripted = options_.scripted_outcomes && !free_spin && !player.battle &&
                          state.paid_spins < static_cast<int>(slot->scripted_stops.size());
    // Forced stops win over the script, and both ignore the request's hold. A forced paid spin
    // still counts in paid_spins, so if the second spin is forced, the third plays
    // scripted_stops[2] and entry 1 is passed over.
    if (forced_stops_) {
        stops = *forced_stops_;
        forced_stops_.reset();
    } else if (scripted) {
        stops = slot->scripted_stops[static_cast<std::size_t>(state.paid_spins)];
    } else {
        std::vector<bool> held(kReelCount, false);
        // Reel indices outside 0 to kReelCount - 1 and entries that aren't whole numbers are
        // ignored. A held reel repeats its stop from state.stops and draws no random number.
        if (auto it = request.find("hold"); it != request.end() && it->is_array())
            for (const auto& h : *it)
                if (h.is_number_integer() && h.get<int>() >= 0 && h.get<int>() < kReelCount) held[h.get<int>()] = true;
        for (int r = 0; r < kReelCount; ++r) stops.push_back(held[r] ? state.stops[r] : static_cast<int>(rng_() % slot->reels[r].size()));
    }
    const SpinOutcome outcome = EvaluateSpin(*slot, stops, lines, bet->money);
    player.money += outcome.total_payout - stake;
    player.wagering += stake;

    bool series_ended = false;
    if (free_spin) {
        --state.free_spins_left;
        ++state.free_spins_played;
        state.free_spins_payout += outcome.total_payout;
        // Added after the decrement and before the end test, so a win on the last spin prolongs
        // the series: 1 left, 5 won gives 0 + 5 = 5 and the series goes on.
        state.free_spins_left += outcome.free_spins_won;
        series_ended = state.free_spins_left == 0;
    } else {
        ++state.paid_spins;
        state.bet_id = bet_id;
        state.lines = lines;
        // Fixes the bet and lines of the series now, since later requests can't change them.
        if (outcome.free_spins_won > 0) {
            state.free_spins_left = outcome.free_spins_won;
            state.free_spins_played = 0;
            state.free_spins_payout = 0;
            state.free_spins_bet_id = bet_id;
            state.free_spins_lines = lines;
        }
    }
    if (outcome.bonus_picks > 0) {
        BonusState b;
        b.slot_id = slot->id;
        b.picks_left = outcome.bonus_picks;
        // Uses the full bet even on a free spin, where stake is 0; otherwise each bonus prize
        // would be worth nothing.
        b.total_bet = bet->money * lines;
        player.bonus = b;
    }
    state.stops = stops;
    state.last = outcome;
    bool level_up = false;
    // A loop, because one large stake can pass several levels: going from 0 to 600000 at level 1
    // reaches level 3 and pays 20000 + 30000 coins. A single level event then reports the final
    // level.
    while (player.wagering >= Level(player.level + 1).wagering) {
        ++player.level;
        player.money += Level(player.level).bonus_coins;
        player.diamonds += Level(player.level).bonus_diamonds;
        level_up = true;
    }

    // What a developer following a run wants of each spin: where it stopped, the win, the balance.
    std::string stopped;
    for (const int stop : stops) stopped += (stopped.empty() ? "" : " ") + std::to_string(stop);
    Log("Dev server: spin on slot ", slot->id, " stopped at ", stopped, ", won ", outcome.total_payout, ", balance ",
        player.money);
    json spin{{"event", "slot.spin"}, {"slotId", slot->id}};
    PutOutcome(spin, outcome, outcome.bonus_picks > 0, state.free_spins_left);
    spin["betId"] = bet_id;
    answer.Add(1, std::move(spin));
    // Sent after payout and level bonuses have been added, so the figure is final for this spin
    // unless a bonus game follows.
    answer.Add(1, BalanceEvent(player));
    if (level_up) answer.Add(1, LevelEvent(player.level));
    if (player.battle && player.battle->started) AddBattleSpin(player, outcome.total_payout, answer);
    // Reports the totals of the whole series after the last spin's own events, then clears them.
    if (series_ended) {
        answer.Add(1, json{{"event", "slot.fsgain"}, {"slotId", slot->id}, {"count", state.free_spins_played}, {"payout", state.free_spins_payout}});
        state.free_spins_played = 0;
        state.free_spins_payout = 0;
    }
}

// Runs a won bonus game through init, picks and exit. The bonus belongs to the player and outlasts
// a new login, but its slot must be entered again first. A slotId in the request is optional and
// must match when given.
void DevServer::AnswerBonus(Player& player, const json& request, Answer& answer) {
    const auto slot_id = IntField(request, "slotId");
    if (!player.bonus) return answer.Refuse(kErrorBonusNotActive, "no bonus game");
    BonusState& bonus = *player.bonus;
    if ((slot_id && *slot_id != bonus.slot_id) || player.current_slot != bonus.slot_id)
        return answer.Refuse(kErrorSlotNotEntered, "bonus slot not entered");
    const std::string& event = answer.event;
    if (event == "bonus.init") {
        bonus.entered = true;
        answer.Add(1, json{{"event", "bonus.init"}, {"slotId", bonus.slot_id}, {"picksLeft", bonus.picks_left},
                           {"picks", bonus.picks}, {"totalWin", bonus.won}});
    } else if (event == "bonus.pick") {
        if (bonus.picks_left <= 0) return answer.Refuse(kErrorBonusNotActive, "no picks left");
        const auto& prizes = FindSlot(bonus.slot_id)->bonus_prizes;   // never empty where a bonus can start
        // The prize is a random multiple of the total bet: 2 at a bet of 2500 gives 5000. The
        // index sent by the client has no influence on it.
        const std::int64_t prize = prizes[rng_() % prizes.size()] * bonus.total_bet;
        bonus.picks.push_back(prize);
        bonus.won += prize;
        --bonus.picks_left;
        // Without an index, the pick's own position is echoed, 0 for the first one, as it was
        // already appended above.
        const std::int64_t index = IntField(request, "index").value_or(static_cast<std::int64_t>(bonus.picks.size()) - 1);
        answer.Add(1, json{{"event", "bonus.pick"}, {"index", index}, {"win", prize}, {"totalWin", bonus.won}, {"picksLeft", bonus.picks_left}});
        // Winnings are collected in won and paid in one sum at the last pick. The bonus stays
        // active afterwards, until bonus.exit.
        if (bonus.picks_left == 0) {
            player.money += bonus.won;
            answer.Add(1, json{{"event", "bonus.money"}, {"money", std::to_string(bonus.won)}});
            answer.Add(1, BalanceEvent(player));
        }
    } else if (event == "bonus.money") {
        // Only reports the sum; the money moves at the last pick or on exit.
        answer.Add(1, json{{"event", "bonus.money"}, {"money", std::to_string(bonus.won)}});
    } else {
        // Leaving early keeps what was picked; otherwise the money was paid at the last pick.
        if (bonus.picks_left > 0) player.money += bonus.won;
        // Copied because the reset below destroys the object that bonus refers to.
        const int slot = bonus.slot_id;
        player.bonus.reset();
        // Takes the bonus out of the remembered outcome, so that the next slot.init doesn't show
        // it as a win again.
        SpinOutcome& last = player.slots[slot].last;
        std::erase_if(last.wins, [](const SpinWin& w) { return w.type == 2; });
        last.bonus_picks = 0;
        answer.Add(1, json{{"event", "bonus.exit"}, {"slotId", slot}});
        answer.Add(1, BalanceEvent(player));
    }
}

// Sends to logged-in links only, on plugin 1. A player with two open links gets the events on
// both.
void DevServer::Push(const json& events) {
    for (auto& link : links_)
        if (!link->closed && !link->player_key.empty()) Send(*link, 1, events.dump());
}

// Sends what was queued for particular players. An entry whose player has no open link now is
// dropped, not kept for the next login.
void DevServer::SendDeferred() {
    // The queue is taken out before sending, and the clear puts the moved-from member back into a
    // known empty state.
    auto deferred = std::move(deferred_);
    deferred_.clear();
    for (const auto& [key, events] : deferred)
        for (auto& link : links_)
            if (!link->closed && link->player_key == key) Send(*link, 1, events);
}

}  // namespace vellory::devserver
