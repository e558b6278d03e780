// online/events_promo.h: the parsers of the promotion, prize, shop and booster events
// ("promo.init", "promo.add", "promo.remove", "prize.update", "payments.update",
// "diamonds.update", "payment.check", "powerup.store", "powerup.update"). Other half:
// online/events_promo.cpp.
//
// Each reads its whole event before it changes the session data, so a malformed event raises
// vellory::Error and changes nothing; the scripts told (`lobby`, `ui_windows`, `top_ui`,
// `buy_chips_window`, `boosters_overlay`) are called when present.
#pragma once

#include "online/online.h"

namespace vellory::online {

// The delay of the top bar's money refresh after "payment.check", on the screen's "ui" timer. A
// switch in between drops it; the next balance event refreshes the bar.
inline constexpr double PAYMENT_CHECK_MONEY_REFRESH_DELAY = 0.1;

// Enters the parsers above in online.parsers. online.session must be set and outlive them.
void RegisterPromoEvents(Online& online);

}  // namespace vellory::online
