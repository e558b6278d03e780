// tests/devserver/game_server_test.cpp: the stand-in game server over a real loopback socket
// (devserver/game_server.h). The client here is a bare socket with the wire format, so every
// byte the server sends is seen as it was sent.
#include "devserver/game_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/native/wire.h"
#include "tests/support/log_oracle.h"

namespace vellory::devserver {
namespace {

using json = nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace wire = platform::native;

// The real slot data is used, so the payouts, stops and symbol ids expected below follow from it.
// Editing that slot's strips or paytable changes these tests too.
const std::string kGoldRush = std::string(VELLORY_SOURCE_DATA) + "/slots/gold_rush/slot.json";

// A bare client: sends frames, collects whole frames, sees the peer's close.
class Client {
public:
    // The socket becomes non-blocking once it is connected. From then on the test's own thread
    // also turns the server through Poll, and a read that waited for data would keep the server
    // from ever sending it.
    explicit Client(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        // Blocking connect: the kernel completes it from the listen backlog, before any accept.
        EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }
    ~Client() {
        if (fd_ >= 0) ::close(fd_);
    }
    // MSG_NOSIGNAL turns a write to a closed link into an error that the assertion reports;
    // without it the signal would end the whole test program.
    void SendBytes(const std::string& bytes) {
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    // The plugin number travels in the frame around the text and is not part of the JSON.
    void Send(int plugin, const json& requests) { SendBytes(wire::EncodeFrame(plugin, requests.dump())); }
    // Reads what is there; false once the server closed the link.
    bool Read() {
        // Everything waiting is read before any frame is taken out, since one read can hold
        // several frames or part of one. An unfinished frame stays in reader_ until the next call.
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n > 0) {
                reader_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
                continue;
            }
            // A length of 0 is the peer's orderly close, while a negative one is the usual end of
            // the loop, when nothing is left to read.
            if (n == 0) closed_ = true;
            break;
        }
        while (auto frame = reader_.Next()) frames_.push_back(std::move(*frame));
        // Frames that arrived ahead of the close have already been collected, so a caller that
        // gets false can still look at them.
        return !closed_;
    }
    // Returned by reference so that Take can remove the frames it hands out.
    std::vector<wire::Frame>& frames() { return frames_; }
    const wire::FrameReader& reader() const { return reader_; }
    bool closed() const { return closed_; }

private:
    int fd_ = -1;
    wire::FrameReader reader_;
    std::vector<wire::Frame> frames_;
    bool closed_ = false;
};

// The fields come in by value, so adding the event name leaves the caller's object alone. The
// default is an empty object and not null.
json Request(const std::string& event, json fields = json::object()) {
    fields["event"] = event;
    return fields;
}

// The server moves only inside Poll, on the test's thread. Nothing a test sends is handled until
// one of the helpers turns it, which makes the order of events repeatable.
class DevServerTest : public ::testing::Test {
protected:
    // The order matters: Configure has to change the options before they are moved into the
    // server, and the port is asked for after Start, when the client needs it to connect. Being
    // called from here and not from a constructor, Configure reaches the derived class's version.
    void SetUp() override {
        DevServerOptions options;
        options.slots.push_back(LoadSlotData(kGoldRush));
        Configure(options);
        server_ = std::make_unique<DevServer>(std::move(options));
        server_->Start();
        client_ = std::make_unique<Client>(server_->port());
    }
    virtual void Configure(DevServerOptions&) {}

    // Turns the server until `count` more frames reached the client, or the link closed.
    std::vector<json> Take(std::size_t count) {
        // The bound on the rounds turns a missing frame into a failure instead of a hang.
        for (int i = 0; i < 400 && client_->frames().size() < count && !client_->closed(); ++i) {
            server_->Poll(5);
            client_->Read();
        }
        std::vector<json> out;
        EXPECT_GE(client_->frames().size(), count) << "frames missing";
        // After a shortfall has been recorded, the smaller count keeps the loop within the frames
        // that exist. Payloads are parsed here, so a frame that is not JSON cannot be fetched this
        // way.
        for (std::size_t i = 0; i < std::min(count, client_->frames().size()); ++i) out.push_back(json::parse(client_->frames()[i].payload));
        // Just the frames handed out are removed; later ones wait for the next call.
        client_->frames().erase(client_->frames().begin(), client_->frames().begin() + static_cast<long>(out.size()));
        return out;
    }
    // Everything before a ping is answered before it: a ping's answer proves that nothing else came.
    std::vector<json> TakeUntilPing() {
        // The answer to a ping equals its request, and that is how the end is recognised. If an
        // earlier ping is still unanswered, its answer ends the wait first and this one's stays
        // behind in the queue.
        client_->Send(1, json::array({Request("user.ping")}));
        std::vector<json> out;
        for (;;) {
            auto frames = Take(1);
            // No frame means that the link closed or the rounds ran out; Take has already recorded
            // the failure.
            if (frames.empty()) return out;
            if (frames[0] == json::array({Request("user.ping")})) return out;
            out.push_back(frames[0]);
        }
    }
    // The result is the whole first frame, an array of events, so callers pick an event with [0].
    // Any further frames stay queued for the next Take, and null comes back when no answer
    // arrived.
    json Ask(const json& request, int plugin = 1) {
        client_->Send(plugin, json::array({request}));
        auto frames = Take(1);
        return frames.empty() ? json() : frames[0];
    }
    // Login goes out on plugin 0, unlike the other requests. It waits for the three frames of a
    // successful login, so a test that expects a refusal has to send its own request.
    void Login(const std::string& login_id = "guest-1") {
        client_->Send(0, json::array({Request("user.authenticate", {{"mobile", 1}, {"lang", "en-US"}, {"deviceId", "d"},
                                                                    {"version", 2000013}, {"network", "GUEST"}, {"loginId", login_id}})}));
        login_frames_ = Take(3);
    }
    void EnterSlot() { slot_init_ = Ask(Request("slot.init", {{"slotId", 1}, {"gameType", 1}}))[0]; }
    // The stops, one for each reel, are set before the request goes out, so the outcome is known
    // in advance. With the defaults a spin costs 2,000: 20 lines at bet 1, which is 100 a line.
    json Spin(std::vector<int> stops, int bet_id = 1, int lines = 20) {
        server_->ForceNextStops(stops);
        return Ask(Request("slot.spin", {{"slotId", 1}, {"betId", bet_id}, {"lines", lines}}));
    }
    // The player exists only once guest-1 has logged in, and the pointer is used unchecked. It is
    // the server's own record, so writing to it changes what the next request sees.
    Player& player() { return *server_->FindPlayer("guest-1"); }

    // Declared first and so destroyed last: it outlives the client and the server.
    testing::LogOracle log_;
    std::unique_ptr<DevServer> server_;
    std::unique_ptr<Client> client_;
    std::vector<json> login_frames_;
    json slot_init_;
};

// An event without a name gives an empty text, so it still takes its place in the list.
std::vector<std::string> Names(const json& frame) {
    std::vector<std::string> names;
    for (const auto& e : frame) names.push_back(e.value("event", ""));
    return names;
}

// Whole events are compared where possible, so an extra or missing field fails as well as a wrong
// value. The order of events within each frame is fixed too.
TEST_F(DevServerTest, GuestLoginAnswersWithTheLobbySetUp) {
    Login();
    ASSERT_EQ(login_frames_.size(), 3u);
    EXPECT_EQ(login_frames_[0], json::parse(R"([{"event": "user.authenticate", "userId": 1001, "depositor": false,
                                                 "platformDep": false, "status": 0}])"));
    const json& lobby = login_frames_[1];
    EXPECT_THAT(Names(lobby), ElementsAre("lobby.init", "user.level", "user.update", "slots.update"));
    // Bet 1 is 100 per line, the figure behind the sums in the spin tests.
    EXPECT_EQ(lobby[0]["bets"][0], json::parse(R"({"id": 1, "money": 100})"));
    EXPECT_EQ(lobby[0]["bets"].size(), 7u);
    EXPECT_EQ(lobby[0]["bonus"], json::parse(R"({"welcomeCoins": 500000, "welcomeDiamonds": 5})"));
    EXPECT_EQ(lobby[0]["grantTime"], 14400);
    EXPECT_TRUE(lobby[0]["loginServerUrl"].is_string());
    EXPECT_EQ(lobby[1]["levels"]["currentLevel"], json::parse(R"({"id": 1, "wagering": 0, "maxBetId": 3,
        "bonus": {"coins": 10000, "diamonds": 0}, "megaBonus": {"coins": 20000, "diamonds": 0},
        "superBonus": {"coins": 50000, "diamonds": 0}})"));
    EXPECT_EQ(lobby[1]["levels"]["nextLevel"]["wagering"], 200000);
    EXPECT_EQ(lobby[2], json::parse(R"({"event": "user.update", "diamonds": 55, "money": 1500000, "wagering": 0})"));
    EXPECT_EQ(lobby[3]["slots"], json::parse(R"([{"id": 1, "path": "gold_rush", "gameName": "Gold Rush", "level": 1,
        "lines": 20, "isVote": true, "feature": 0, "gameLevel": 1}])"));
    EXPECT_THAT(Names(login_frames_[2]),
                ElementsAre("wheel.update", "payments.update", "diamonds.update", "powerup.store", "powerup.update", "promo.init",
                            "battle.init", "friends.update", "top.daily", "gifts.update", "grant.update", "prize.update"));
    EXPECT_EQ(client_->frames().size(), 0u);

    // The same guest again (the client re-sends its login): same user, no second welcome bonus.
    Login();
    EXPECT_EQ(login_frames_[0][0]["userId"], 1001);
    // The field is absent on a repeated login, not zero. A second grant of 500,000 would also show
    // as 2,000,000 in the money checked next.
    EXPECT_FALSE(login_frames_[1][0].contains("bonus"));
    EXPECT_EQ(login_frames_[1][2]["money"], 1500000);
}

TEST_F(DevServerTest, PingIsAnsweredAndTutorialStepsAreKeptWithoutAnswer) {
    Login();
    // The second request repeats a step and the third sends its step as text. The player ends with
    // 1 and 2, so repeats are stored once and "2" is read as a number.
    client_->Send(1, json::array({Request("tutorial.complete", {{"step", 1}}), Request("tutorial.complete", {{"step", 1}}),
                                  Request("tutorial.complete", {{"step", "2"}})}));
    EXPECT_TRUE(TakeUntilPing().empty());
    EXPECT_THAT(player().tutorials, ElementsAre(1, 2));
    Login();
    EXPECT_EQ(login_frames_[1][0]["tutorials"], json::parse("[1, 2]"));
    // The record holds each request as it came in, the repeated step and the ping included, so it
    // shows traffic and not its effect.
    EXPECT_THAT(server_->ReceivedEvents(),
                ElementsAre("user.authenticate", "tutorial.complete", "tutorial.complete", "tutorial.complete", "user.ping",
                            "user.authenticate"));
}

TEST_F(DevServerTest, SlotInitCarriesStripsPaytableAndLastSpin) {
    Login();
    EnterSlot();
    // The same file is loaded again to compare the strips with their source, which spares the test
    // a copy of them.
    const SlotData slot = LoadSlotData(kGoldRush);
    EXPECT_EQ(slot_init_["event"], "slot.init");
    EXPECT_EQ(slot_init_["slotId"], 1);
    EXPECT_EQ(slot_init_["betId"], 1);
    EXPECT_EQ(slot_init_["lines"], 20);
    EXPECT_EQ(slot_init_["symbols"], json(slot.reels));
    EXPECT_EQ(slot_init_["reels"].size(), 5u);
    EXPECT_EQ(slot_init_["bonus"], false);
    EXPECT_EQ(slot_init_["freeSpins"], 0);
    EXPECT_EQ(slot_init_["wins"], json::array());
    EXPECT_EQ(slot_init_["isFirst"], true);
    // Bonus row first (coins for 3 to 5 picks of 1 to 10 total bets of 20 coins), then symbols with their figures.
    EXPECT_EQ(slot_init_["paytable"][0], json::parse(R"({"id": 0, "pays": [{"count": 3, "win": "60", "maxWin": "600"},
        {"count": 4, "win": "80", "maxWin": "800"}, {"count": 5, "win": "100", "maxWin": "1000"}]})"));
    EXPECT_EQ(slot_init_["paytable"][2], json::parse(R"({"id": 3, "pays": [{"count": 3, "win": "10"},
        {"count": 4, "win": "50"}, {"count": 5, "win": "250"}]})"));
    EXPECT_EQ(slot_init_["paytable"].back()["id"], 1);   // the scatter

    // Bet and lines differ from the defaults, so the next entry shows that it restores the last
    // spin and not the starting values. Five of symbol 3 pay 250 times the line bet; the total of
    // 50,000 therefore means 200 a line at bet 2.
    Spin({0, 0, 0, 0, 0}, 2, 10);
    EnterSlot();
    EXPECT_EQ(slot_init_["isFirst"], false);
    EXPECT_EQ(slot_init_["reels"], json::parse("[0, 0, 0, 0, 0]"));
    EXPECT_EQ(slot_init_["betId"], 2);
    EXPECT_EQ(slot_init_["lines"], 10);
    EXPECT_EQ(slot_init_["totalPayout"], 50000);
    EXPECT_EQ(slot_init_["fiveInRowSymbolId"], 3);
}

TEST_F(DevServerTest, ForcedSpinPaysAndChargesExactly) {
    Login();
    EnterSlot();
    const json answer = Spin({0, 0, 0, 0, 0});
    EXPECT_THAT(Names(answer), ElementsAre("slot.spin", "user.update"));
    // The win is 250, from the paytable, times 100 a line, or 25,000. Cells are counted along rows
    // of five, so 5 to 9 are the second row across all reels.
    EXPECT_EQ(answer[0], json::parse(R"({"event": "slot.spin", "slotId": 1, "reels": [0, 0, 0, 0, 0], "bonus": false,
        "freeSpins": 0, "totalPayout": 25000, "fiveInRowSymbolId": 3, "fiveInRowSymbolPayout": 25000,
        "wins": [{"type": 1, "line": 1, "payout": 25000, "symbols": [5, 6, 7, 8, 9]}], "betId": 1})"));
    EXPECT_EQ(answer[1]["money"], 1500000 - 2000 + 25000);
    // Wagering counts what was bet and leaves winnings out.
    EXPECT_EQ(answer[1]["wagering"], 2000);

    // A losing spin still costs its 2,000, and its five-in-a-row fields are left out instead of
    // being sent as zero.
    const json lose = Spin({3, 3, 3, 3, 3});
    EXPECT_EQ(lose[0]["wins"], json::array());
    EXPECT_FALSE(lose[0].contains("fiveInRowSymbolId"));
    EXPECT_EQ(lose[1]["money"], 1500000 - 4000 + 25000);
}

// Wagering past a level's threshold sends "user.level" with the new level and pays its bonus.
TEST_F(DevServerTest, WageringRaisesTheLevel) {
    Login();
    EnterSlot();
    json answer;
    for (int i = 0; i < 20; ++i) answer = Spin({3, 3, 3, 3, 3}, 4, 10);   // 20 x 10 lines x 1,000 = 200,000 wagered
    EXPECT_THAT(Names(answer), ElementsAre("slot.spin", "user.update", "user.level"));
    EXPECT_EQ(answer[2]["levels"]["currentLevel"]["id"], 2);
    EXPECT_EQ(answer[2]["levels"]["nextLevel"]["id"], 3);
    // The level's event follows the money update in the frame, yet the 20,000 is already in that
    // update. A client that added the bonus again on "user.level" would count it twice.
    EXPECT_EQ(answer[1]["money"], 1500000 - 200000 + 20000);   // with the level's bonus
    EXPECT_EQ(player().money, 1500000 - 200000 + 20000);
    EXPECT_EQ(player().level, 2);
}

TEST_F(DevServerTest, FreeSpinSeriesCountsDownAndEndsWithItsTotals) {
    Login();
    EnterSlot();
    // Three scatters, on the first, third and fifth reels, start ten free spins. They also pay
    // 4,000 at once, twice the total bet of 2,000.
    const json start = Spin({10, 0, 10, 0, 10});
    EXPECT_EQ(start[0]["freeSpins"], 10);
    EXPECT_EQ(start[0]["wins"][0], json::parse(R"({"type": 3, "line": 0, "payout": 4000, "symbols": [5, 7, 9]})"));
    const std::int64_t after_start = 1500000 - 2000 + 4000;
    EXPECT_EQ(start[1]["money"], after_start);

    // The series plays the bet that won it, whatever the client sends, and costs nothing.
    std::int64_t series_payout = 0;
    // Nine of the ten spins run here and the last one below. One of them, with 5 left, is forced
    // to win, so the series total has something to count. Each asks for bet 7 and one line, which
    // the answer has to ignore.
    for (int left = 9; left >= 1; --left) {
        const json spin = Spin(left == 5 ? std::vector<int>{0, 0, 0, 0, 0} : std::vector<int>{3, 3, 3, 3, 3}, 7, 1);
        SCOPED_TRACE(left);
        EXPECT_EQ(spin[0]["freeSpins"], left);
        EXPECT_EQ(spin[0]["betId"], 1);
        series_payout += spin[0]["totalPayout"].get<std::int64_t>();
        EXPECT_THAT(Names(spin), ElementsAre("slot.spin", "user.update"));
    }
    EnterSlot();   // a reconnect in the middle of the series finds it where it was
    EXPECT_EQ(slot_init_["freeSpins"], 1);
    const json last = Spin({3, 3, 3, 3, 3});
    // The closing event comes only with the spin that brings the count to zero.
    EXPECT_THAT(Names(last), ElementsAre("slot.spin", "user.update", "slot.fsgain"));
    EXPECT_EQ(last[0]["freeSpins"], 0);
    EXPECT_EQ(series_payout, 25000);
    // The payout covers the series alone: the 4,000 paid by the spin that started it is not in the
    // 25,000.
    EXPECT_EQ(last[2], json::parse(R"({"event": "slot.fsgain", "slotId": 1, "count": 10, "payout": 25000})"));
    EXPECT_EQ(last[1]["money"], after_start + 25000);

    // Paid spins again after the series.
    EXPECT_EQ(Spin({3, 3, 3, 3, 3})[1]["money"], after_start + 25000 - 2000);
}

TEST_F(DevServerTest, BonusGamePicksPayAtTheLastPick) {
    Login();
    EnterSlot();
    // Three bonus symbols win a game of three picks. The spin itself pays nothing for them, hence
    // a payout of 0 beside the listed cells.
    const json won = Spin({19, 19, 19, 0, 0});
    EXPECT_EQ(won[0]["bonus"], true);
    EXPECT_EQ(won[0]["wins"][0], json::parse(R"({"type": 2, "line": 0, "payout": 0, "symbols": [10, 11, 12]})"));
    EnterSlot();
    EXPECT_EQ(slot_init_["bonus"], true);   // the entry answer says a bonus game is waiting

    const json init = Ask(Request("bonus.init", {{"slotId", 1}}));
    EXPECT_EQ(init[0], json::parse(R"({"event": "bonus.init", "slotId": 1, "picksLeft": 3, "picks": [], "totalWin": 0})"));
    std::int64_t total = 0;
    json pick;
    for (int i = 0; i < 3; ++i) {
        pick = Ask(Request("bonus.pick", {{"slotId", 1}, {"index", i}}));
        const std::int64_t win = pick[0]["win"].get<std::int64_t>();
        // The size of a win is not forced, so the test checks relations: each win is a multiple of
        // the total bet of 2,000, and the running total and the picks left agree with what was
        // seen so far.
        EXPECT_EQ(win % 2000, 0);   // a whole number of total bets
        EXPECT_GT(win, 0);
        total += win;
        EXPECT_EQ(pick[0]["index"], i);
        EXPECT_EQ(pick[0]["totalWin"], total);
        EXPECT_EQ(pick[0]["picksLeft"], 2 - i);
    }
    // The last pick's frame also carries the credit. The money rises by the whole total at this
    // point, and the later "bonus.money" and "bonus.exit" have to leave it there.
    EXPECT_THAT(Names(pick), ElementsAre("bonus.pick", "bonus.money", "user.update"));
    EXPECT_EQ(pick[1]["money"], std::to_string(total));   // a text, as the client keeps it
    EXPECT_EQ(pick[2]["money"], 1500000 - 2000 + total);
    EXPECT_EQ(Ask(Request("bonus.money", {{"slotId", 1}}))[0]["money"], std::to_string(total));

    const json exit = Ask(Request("bonus.exit", {{"slotId", 1}}));
    EXPECT_THAT(Names(exit), ElementsAre("bonus.exit", "user.update"));
    EXPECT_EQ(exit[1]["money"], 1500000 - 2000 + total);   // paid once
    EnterSlot();
    // Leaving the game clears it, so the next entry offers no second round and no old wins.
    EXPECT_EQ(slot_init_["bonus"], false);
    EXPECT_EQ(slot_init_["wins"], json::array());
}

// One row of the refusal table. The error ids come from the server's own constants, so a row
// states which refusal is meant and not its number.
struct Refusal {
    const char* name;
    std::vector<json> before;   // requests sent first, answers dropped
    json request;
    int error_id;
    // Zero is a real amount a case may set, which is why the marker for leaving the money alone is
    // negative.
    std::int64_t money = -1;    // the player's money first, when not -1
};

// Requests the server cannot serve are answered with "error" and change nothing.
TEST_F(DevServerTest, RefusedRequestsAnswerWithTheirErrorId) {
    Login();
    // The limits are missed by one: 21 lines on a slot of 20, and 1,999 in money for a spin of
    // 2,000. The first row relies on the player standing in the lobby, which each round restores
    // at its end.
    const std::vector<Refusal> cases = {
        {"spin outside the slot", {}, Request("slot.spin", {{"slotId", 1}, {"betId", 1}, {"lines", 20}}), kErrorSlotNotEntered},
        {"unknown slot", {}, Request("slot.init", {{"slotId", 99}}), kErrorBadRequest},
        {"unknown bet", {Request("slot.init", {{"slotId", 1}})}, Request("slot.spin", {{"slotId", 1}, {"betId", 42}, {"lines", 20}}), kErrorBadRequest},
        {"too many lines", {Request("slot.init", {{"slotId", 1}})}, Request("slot.spin", {{"slotId", 1}, {"betId", 1}, {"lines", 21}}), kErrorBadRequest},
        {"not enough money", {Request("slot.init", {{"slotId", 1}})}, Request("slot.spin", {{"slotId", 1}, {"betId", 1}, {"lines", 20}}),
         kErrorNotEnoughMoney, 1999},
        {"pick without bonus", {}, Request("bonus.pick", {{"slotId", 1}}), kErrorBonusNotActive},
        {"bonus entry without bonus", {}, Request("bonus.init", {{"slotId", 1}}), kErrorBonusNotActive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& r : c.before) Ask(r);
        // The money is set after the preparing requests and before the snapshot below, so the
        // comparison is with the amount the refused request really met.
        if (c.money >= 0) player().money = c.money;
        const std::int64_t money = player().money;
        // The whole frame is compared, so the error has to come alone, without a money update
        // beside it.
        EXPECT_EQ(Ask(c.request), json::parse(R"([{"event": "error", "errorId": )" + std::to_string(c.error_id) + "}]"));
        EXPECT_EQ(player().money, money);
        // Leaving is answered with "user.update" even when no slot was entered, so the same
        // clean-up serves every row.
        EXPECT_EQ(Ask(Request("slot.exit", {{"slotId", 1}}))[0]["event"], "user.update");
        EXPECT_FALSE(player().current_slot);
    }
}

TEST_F(DevServerTest, LoginRefusals) {
    // Before any login, and with an old protocol version.
    EXPECT_EQ(Ask(Request("slot.init", {{"slotId", 1}}))[0]["errorId"], kErrorBadRequest);
    // 2000012 is one below the version that Login sends. The requests further down leave the
    // version out and are not refused for it, so only a version that is present and too old
    // counts.
    EXPECT_EQ(Ask(Request("user.authenticate", {{"network", "GUEST"}, {"loginId", "g"}, {"version", 2000012}}), 0),
              json::parse(R"([{"event": "error", "errorId": 101}])"));
    EXPECT_EQ(Ask(Request("user.authenticate", {{"network", "GUEST"}}), 0)[0]["errorId"], kErrorBadRequest);

    // A refused login answers only its status and leaves the link logged out.
    server_->RefuseNextLogin(1);
    const json refused = Ask(Request("user.authenticate", {{"network", "GUEST"}, {"loginId", "g"}}), 0);
    // The refusal still names a user id, so a client has to go by the status and not by the
    // presence of an id.
    EXPECT_EQ(refused, json::parse(R"([{"event": "user.authenticate", "userId": 1001, "status": 1}])"));
    EXPECT_TRUE(TakeUntilPing().empty());
    // The earlier answer did name a user, yet the link is treated as it was before any login.
    EXPECT_EQ(Ask(Request("slot.init", {{"slotId", 1}}))[0]["errorId"], kErrorBadRequest);
    // The next login goes through.
    client_->Send(0, json::array({Request("user.authenticate", {{"network", "GUEST"}, {"loginId", "g"}})}));
    // Three frames show that the refusal was used up by one attempt and that the full lobby set-up
    // follows again.
    EXPECT_EQ(Take(3)[0][0]["status"], 0);
}

class DevServerLevelTest : public DevServerTest {
    // The slot is raised to level 3 before the server takes the options, while a new guest starts
    // at level 1.
    void Configure(DevServerOptions& options) override { options.slots.front().level = 3; }
};

TEST_F(DevServerLevelTest, SlotAboveThePlayersLevelIsRefused) {
    Login();
    EXPECT_EQ(login_frames_[1][3]["slots"][0]["gameLevel"], 3);
    EXPECT_EQ(Ask(Request("slot.init", {{"slotId", 1}}))[0]["errorId"], kErrorSlotLevelTooHigh);
    EXPECT_FALSE(player().current_slot);
}

TEST_F(DevServerTest, ForcedErrorAnswersTheNextMatchingRequestOnce) {
    Login();
    // Without an event name the failure waits for the next request that is not a ping.
    server_->FailNextRequest(109);
    EXPECT_EQ(TakeUntilPing().size(), 0u);   // a ping does not use it up
    EXPECT_EQ(Ask(Request("slot.init", {{"slotId", 1}})), json::parse(R"([{"event": "error", "errorId": 109}])"));
    EXPECT_FALSE(player().current_slot);
    server_->FailNextRequest(115, "slot.init");
    // The failure is bound to "slot.init", so this request gets its own ordinary error and the
    // forced one stays armed. The request after it takes the 115, and the one after that succeeds.
    EXPECT_EQ(Ask(Request("bonus.exit", {{"slotId", 1}}))[0]["errorId"], kErrorBonusNotActive);
    EXPECT_EQ(Ask(Request("slot.init", {{"slotId", 1}}))[0]["errorId"], 115);
    EXPECT_EQ(Ask(Request("slot.init", {{"slotId", 1}}))[0]["event"], "slot.init");
    // The expected log lines may be named after they were written, as here, or ahead of them, as
    // in the bad input test below.
    log_.Expect("forced failure 109");
    log_.Expect("forced failure 115");
}

TEST_F(DevServerTest, DropMidSpinClosesTheLinkWithoutPlaying) {
    Login();
    EnterSlot();
    const std::int64_t money = player().money;
    server_->DropLinkOnNextSpin();
    // The request is sent without Ask, since no answer will come and waiting for one would be
    // recorded as a failure.
    client_->Send(1, json::array({Request("slot.spin", {{"slotId", 1}, {"betId", 1}, {"lines", 20}})}));
    for (int i = 0; i < 400 && !client_->closed(); ++i) {
        server_->Poll(5);
        client_->Read();
    }
    EXPECT_TRUE(client_->closed());
    EXPECT_TRUE(client_->frames().empty());
    // The link drops before the spin is charged or played, so a client that repeats the spin after
    // a reconnect does not pay twice.
    EXPECT_EQ(player().money, money);
    // The server has let go of its side too; a link left behind would still be counted.
    EXPECT_EQ(server_->link_count(), 0u);

    // A new link logs in again and finds the player as it was.
    client_ = std::make_unique<Client>(server_->port());
    Login();
    // The player belongs to the server and not to the link, so the money survives. The slot does
    // not, as the next spin shows.
    EXPECT_EQ(login_frames_[1][2]["money"], money);
    EXPECT_EQ(Spin({3, 3, 3, 3, 3})[0]["errorId"], kErrorSlotNotEntered);   // a new login starts in the lobby
}

// Held answers are read and recorded; held reading leaves the request in the socket.
TEST_F(DevServerTest, HeldAnswersAndHeldReadingKeepTheClientWaiting) {
    Login();
    for (const bool reading : {false, true}) {
        SCOPED_TRACE(reading ? "reading held" : "answers held");
        // One switch for both ways of holding, so the two rounds run the same steps and differ
        // only in what the server has recorded.
        auto hold = [&](bool on) { reading ? server_->HoldReading(on) : server_->HoldAnswers(on); };
        server_->ClearReceived();
        hold(true);
        client_->Send(1, json::array({Request("user.ping")}));
        // Showing that nothing arrives needs a fixed number of turns, as there is no event to wait
        // for.
        for (int i = 0; i < 10; ++i) {
            server_->Poll(5);
            client_->Read();
        }
        EXPECT_TRUE(client_->frames().empty());
        // With answers held the request was read and counted. With reading held it still lies in
        // the socket and the server knows nothing of it.
        EXPECT_EQ(server_->received().size(), reading ? 0u : 1u);
        hold(false);
        // The held ping is answered once reading resumes; a held answer is never sent.
        EXPECT_EQ(TakeUntilPing().size(), 0u);
        // Two pings are answered in this round, the held one and the one sent by TakeUntilPing.
        // The first answer ended that call, so the second has to be taken here. With answers held
        // there is just one.
        if (reading) {
            EXPECT_EQ(Take(1).size(), 1u);
        }
        EXPECT_TRUE(client_->frames().empty());
    }
}

// What a test injects reaches the client byte for byte: frames with any payload or plugin, raw bytes.
TEST_F(DevServerTest, InjectedFramesAndBytesReachTheClient) {
    Login();
    server_->SendFrameToAll(2, R"([{"event": "user.level"}])");
    server_->SendFrameToAll(1, "not json");
    // The frames are awaited by hand because Take would parse them, and the second is not JSON.
    for (int i = 0; i < 400 && client_->frames().size() < 2; ++i) {
        server_->Poll(5);
        client_->Read();
    }
    ASSERT_EQ(client_->frames().size(), 2u);
    EXPECT_EQ(client_->frames()[0].plugin, 2);
    EXPECT_EQ(client_->frames()[0].payload, R"([{"event": "user.level"}])");
    EXPECT_EQ(client_->frames()[1].payload, "not json");

    std::string bad = wire::EncodeFrame(1, "[]");
    // A single bit of the checksum is flipped and the payload stays as it was, so nothing but the
    // hash comparison can reject the frame.
    bad[8] = static_cast<char>(bad[8] ^ 1);   // last byte of the CRC
    server_->SendBytesToAll(bad);
    // The damaged frame never reaches the list of frames, so the loop waits for the reader's fault
    // instead.
    for (int i = 0; i < 400 && client_->reader().fault() == wire::FrameReader::Fault::None; ++i) {
        server_->Poll(5);
        client_->Read();
    }
    EXPECT_EQ(client_->reader().fault(), wire::FrameReader::Fault::HashMismatch);
}

// What a client sends wrong is logged and dropped; a broken frame closes only that link.
TEST_F(DevServerTest, BadClientInputIsDroppedAndLogged) {
    log_.Expect("Invalid request message dropped");
    log_.Expect("Invalid request dropped (not an object)");
    log_.Expect("Invalid frame hash");
    Login();
    // The three frames are intact and wrong in their content: text that is not JSON, an object
    // where an array of requests belongs, and an array holding a number and an object without an
    // event. None of them closes the link.
    client_->SendBytes(wire::EncodeFrame(1, "not json"));
    client_->SendBytes(wire::EncodeFrame(1, R"({"event": "user.ping"})"));
    client_->SendBytes(wire::EncodeFrame(1, R"([17, {"noEvent": 1}])"));
    // A request the server does not know is refused, as a real one would.
    EXPECT_THAT(TakeUntilPing(), ElementsAre(json::parse(R"([{"event": "error", "errorId": 105}])")));

    Client other(server_->port());
    std::string bad = wire::EncodeFrame(1, R"([{"event": "user.ping"}])");
    // The last payload byte is changed after the checksum was computed. The length still holds, so
    // the server receives a whole frame and fails it on its hash.
    bad.back() = 'X';
    other.SendBytes(bad);
    for (int i = 0; i < 400 && !other.closed(); ++i) {
        server_->Poll(5);
        other.Read();
    }
    EXPECT_TRUE(other.closed());
    EXPECT_TRUE(other.frames().empty());
    // The first client sent bad content and the second a broken frame; the ping on the first link
    // shows that the close stayed with the second.
    EXPECT_TRUE(TakeUntilPing().empty());   // the first link still serves
}

TEST(DevServer, ListensOnLoopbackOnly) {
    DevServerOptions options;
    options.slots.push_back(LoadSlotData(kGoldRush));
    options.host = "0.0.0.0";
    // The address is checked by Start, so building the server with it has to succeed. Having no
    // slots is caught earlier, in the constructor, as the last check shows.
    DevServer server(options);
    try {
        server.Start();
        // Reached only when Start did not throw, which would otherwise pass unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Dev server listens on loopback only, not '0.0.0.0'");
    }
    EXPECT_THROW({ DevServer empty{DevServerOptions{}}; }, Error);
}

}  // namespace
}  // namespace vellory::devserver

namespace vellory::devserver {
namespace {

// The stand-in's battle with its rival under each search outcome and result status.
class DevServerBattleTest : public DevServerTest {
protected:
    // Reads the members below each time a server is built, so they have to be set before SetUp
    // runs.
    void Configure(DevServerOptions& o) override {
        o.battle_spins = 2;
        o.battle_search = search;
        o.battle_result_status = status;
    }
    // The fixture has already built a server with the default outcome by the time a test body
    // starts. This stores the wanted outcome and runs the set-up again, which replaces the server
    // and the client, and then logs in. Calling it once more gives a new server with new players.
    void Start(DevServerOptions::BattleSearch s, std::optional<int> st = std::nullopt) {
        search = s;
        status = st;
        TearDown();
        SetUp();
        Login();
    }
    // Everything the server sends up to the ping's answer, flattened.
    std::vector<std::string> EventsAfter(const json& request) {
        // Names from all frames are joined in order, so a test does not depend on how the server
        // spreads its events over frames. An empty list means that the request was met with
        // silence.
        client_->Send(1, json::array({request}));
        std::vector<std::string> out;
        for (const json& frame : TakeUntilPing())
            for (const std::string& n : Names(frame)) out.push_back(n);
        return out;
    }
    DevServerOptions::BattleSearch search = DevServerOptions::BattleSearch::kFound;
    // Left empty, no result is forced on the battle.
    std::optional<int> status;
};

}  // namespace

TEST_F(DevServerBattleTest, SearchOutcomes) {
    using S = DevServerOptions::BattleSearch;
    Start(S::kNotFound);
    // A search that finds nobody gets no answer at all, so a client cannot wait for a refusal.
    EXPECT_TRUE(EventsAfter(Request("battle.search", {{"modeId", 1}})).empty());

    Start(S::kRivalDeclines);
    EXPECT_THAT(EventsAfter(Request("battle.search", {{"modeId", 1}})), ElementsAre("battle.search"))
        << "a search for anyone still finds the rival";
    Start(S::kRivalDeclines);
    // Naming the rival makes this an invitation, and that is what gets declined. The frames are
    // taken directly because the check needs the whole event, not just its name.
    client_->Send(1, json::array({Request("battle.search", {{"modeId", 1}, {"userId", kRivalUserId}})}));
    const auto frames = TakeUntilPing();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0][0], json::parse(R"({"event": "battle.cancelinvite", "userId": 900001})"));
}

// A whole battle: found, ready, started, a score per spin and the result of the forced status.
TEST_F(DevServerBattleTest, BattleEndsWithTheResultOfEachStatus) {
    // One forced status with the status and the prize that the client has to be told.
    struct Case { std::optional<int> status; int shown; std::int64_t prize; };
    // Status 0 brings the full 20,000, status 2 half of it and status 1 nothing.
    for (const Case& c : {Case{0, 0, 20000}, Case{1, 1, 0}, Case{2, 2, 10000}}) {
        SCOPED_TRACE(c.shown);
        Start(DevServerOptions::BattleSearch::kFound, c.status);
        EXPECT_THAT(EventsAfter(Request("battle.search", {{"modeId", 1}})), ElementsAre("battle.search"));
        // The steps depend on each other: the search finds the rival, being ready starts the
        // battle, and then the spins count. With battle_spins at 2 the first spin reports the
        // score and the second closes the battle.
        EXPECT_THAT(EventsAfter(Request("battle.ready")), ElementsAre("battle.start"));
        EnterSlot();
        json first = Spin({1, 1, 1, 1, 1});
        EXPECT_THAT(Names(first), ::testing::Contains("battle.info"));
        json last = Spin({1, 1, 1, 1, 1});
        // The result is looked up by name because the same frame also carries the spin's own
        // events.
        const auto result = std::find_if(last.begin(), last.end(), [](const json& e) { return e["event"] == "battle.result"; });
        // The iterator is used below, so a missing result has to end the test here.
        ASSERT_NE(result, last.end());
        EXPECT_EQ((*result)["status"], c.shown);
        EXPECT_EQ((*result)["money"], c.prize);
    }
}

}  // namespace vellory::devserver
