// online/online.h: the game-server connection module as one object, and the shared request type.
// The components live in their own files; this is where they find each other.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vellory {
class Application;
namespace platform { class Node; }
}  // namespace vellory

namespace vellory::online {

// A request to the game server. Shared: the sender, the stored list and the pre-send hooks see
// one object; a hook that adds a field changes what a later re-send carries.
using Request = std::shared_ptr<nlohmann::ordered_json>;
inline Request NewRequest(std::string_view event) {
    auto request = std::make_shared<nlohmann::ordered_json>(nlohmann::ordered_json::object());
    (*request)["event"] = std::string(event);
    return request;
}

// A parser of one incoming event. It raises (vellory::Error) on malformed data; the dispatch
// then abandons the rest of that message.
using EventParser = std::function<void(const platform::Node& event)>;

class SessionData;
class Connection;
class SocialManager;
class Analytics;

// One per process. The application builds it and every component; a component reaches the
// others through these pointers (null in tests that do not need them).
struct Online {
    explicit Online(Application& application) : app(application) {}
    Application& app;
    std::map<std::string, EventParser, std::less<>> parsers;  // VORN_MESSAGE_PARSE_FUNCTIONS
    SessionData* session = nullptr;
    Connection* connection = nullptr;
    SocialManager* social = nullptr;
    Analytics* analytics = nullptr;
};

}  // namespace vellory::online
