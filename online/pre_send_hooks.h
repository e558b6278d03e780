// online/pre_send_hooks.h: the rules that run before a request leaves (Connection::SendMessage):
// they keep the session in step with what the client asked for, add fields every sender would
// otherwise fill in, send a "user.ping" before requests the server never answers, and hold back
// a spin once the promotion that opened the slot has ended. Other half: online/pre_send_hooks.cpp.
#pragma once

#include <memory>
#include <optional>
#include <random>
#include <string>

#include "online/online.h"

namespace vellory {
class TimerAction;
}

namespace vellory::online {

class Connection;

class PreSendHooks {
public:
    explicit PreSendHooks(Connection& connection);
    ~PreSendHooks();
    PreSendHooks(const PreSendHooks&) = delete;
    PreSendHooks& operator=(const PreSendHooks&) = delete;

    // Runs the hook of the request's `event` (none without one). False: the request is dropped.
    // A hook may send other requests first through the connection.
    bool Run(int plugin, const Request& request);

    // VornConnectionOnLobbyOpen's part: stops and forgets both promotion-ended checks and clears
    // both flags.
    void ResetPromoEnded();

    // The guid of the running battle search (1..10000), none between searches.
    const std::optional<int>& active_battle_search_id() const { return active_battle_search_id_; }
    // The "battle.search" answer ends the search, whatever it says.
    void ClearActiveBattleSearchId() { active_battle_search_id_.reset(); }
    // The happy-time promotion's duration code, once its check found the level too low.
    const std::optional<int>& needs_show_promo_ended_action() const { return needs_show_promo_ended_; }
    // The slot's level, once the open-doors check found the level too low.
    const std::optional<int>& needs_show_open_doors_promo_ended_action() const { return needs_show_open_doors_; }
    const std::shared_ptr<TimerAction>& promo_ended_action() const { return promo_ended_action_; }
    const std::shared_ptr<TimerAction>& open_doors_promo_ended_action() const { return open_doors_action_; }

private:
    bool SlotSpin(const Request& request);
    void SlotInit(const Request& request);
    void BattleSearch(const Request& request);
    void PowerupBuy(const Request& request);
    void AchievementSelect(const Request& request);
    bool TutorialComplete(const Request& request);
    void UserAuthenticate(const Request& request);
    void SendPing();
    void ShowHappyTimeEnded(int duration);

    Connection& connection_;
    std::optional<int> active_battle_search_id_;
    std::optional<int> needs_show_promo_ended_;
    std::optional<int> needs_show_open_doors_;
    std::shared_ptr<TimerAction> promo_ended_action_;
    std::shared_ptr<TimerAction> open_doors_action_;
    // Seeded once from system entropy: searches made at the same main-timer time still differ.
    std::mt19937 search_guid_random_;
};

}  // namespace vellory::online
