// devserver/online_services.h: the stand-ins of the outside services the client posts to, over
// real HTTP on loopback (the HTTP library of the resource server): the payment check and the
// push server. Each answers on a thread of its own and writes nothing to the process log.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vellory::devserver {

// How the payment check answers.
enum class PaymentMode {
    Success,      // "login.payment" status "success" (after an unrelated leading event)
    ErrorTen,     // status "error", errorId "10": finish without confirmation
    OtherError,   // status "error", errorId "3": not settled
    Slow,         // success, after `slow_ms`
    Drop,         // the link is closed without an answer
    NotJson,      // a 200 answer that is no JSON
};

class PaymentServer {
public:
    // Listens on 127.0.0.1 at an ephemeral port; checks are POSTs to "/payment/check".
    PaymentServer();
    ~PaymentServer();
    PaymentServer(const PaymentServer&) = delete;
    PaymentServer& operator=(const PaymentServer&) = delete;

    int port() const;
    std::string CheckUrl() const;   // "http://127.0.0.1:<port>/payment/check"

    void SetMode(PaymentMode mode, int slow_ms = 300);
    // Bodies of every check posted, in order.
    std::vector<std::string> Checks() const;
    // Receipt -> the login credited for it. A receipt is credited once, as the real check does;
    // a repeat is answered as settled again.
    std::map<std::string, std::string> Credited() const;
    // Answers "success" given, repeats of a receipt included.
    int CreditCount() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

class PushServer {
public:
    PushServer();
    ~PushServer();
    PushServer(const PushServer&) = delete;
    PushServer& operator=(const PushServer&) = delete;

    int port() const;
    std::string BaseUrl() const;   // "http://127.0.0.1:<port>/"
    // The request targets received ("/online?app=...", as sent, not decoded), in order.
    std::vector<std::string> Requests() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The VK web API: "/method/<name>" answered with what the test scripted for that method, in
// order (the last answer repeats); an unscripted method gets {"response": []}, except the
// invitation and share calls, which succeed, and "friends.get", which lists kVkFriends friends
// (every tenth one a game friend of the game-server stand-in, the rest not playing yet).
inline constexpr int kVkFriends = 250;
class VkApiServer {
public:
    VkApiServer();
    ~VkApiServer();
    VkApiServer(const VkApiServer&) = delete;
    VkApiServer& operator=(const VkApiServer&) = delete;

    std::string BaseUrl() const;   // "http://127.0.0.1:<port>", no trailing "/"
    void Script(const std::string& method, std::vector<std::string> answers);
    // Request targets received, in order, as sent.
    std::vector<std::string> Requests() const;
    // The decoded parameters of each request, in order.
    std::vector<std::map<std::string, std::string>> Params() const;
    // From now on `method` fails at the HTTP level (status 500), or answers again when false.
    void Fail(const std::string& method, bool fail = true);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Players' photos: "/avatars/<name>.png" answers a 128x96 PNG drawn from the name; any other
// path is a 404. What the game-server stand-in names as photos (DevServerOptions::photo_base).
class PhotoServer {
public:
    PhotoServer();
    ~PhotoServer();
    PhotoServer(const PhotoServer&) = delete;
    PhotoServer& operator=(const PhotoServer&) = delete;

    std::string BaseUrl() const;   // "http://127.0.0.1:<port>/"
    // Paths asked for, in order.
    std::vector<std::string> Requests() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vellory::devserver
