// online/service_address.h: which outside addresses the client posts receipts and ids to, and
// the percent-encoding of query values.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace vellory::online {

// Deployment settings: the hosts that may receive receipts (payment check) and device tokens
// (push server). Only https addresses on these hosts are taken from a server's answer.
inline constexpr std::string_view PAYMENT_CHECK_HOSTS[] = {"pay.vellory.invalid"};
inline constexpr std::string_view PUSH_SERVER_HOSTS[] = {"push.vellory.invalid"};

// True for an https address whose host is one of `hosts`; in the development environment also
// for http or https on a loopback host. No user part, nothing but digits after a port colon.
template <std::size_t N>
bool IsAllowedServiceUrl(std::string_view url, const std::string_view (&hosts)[N], bool development);
bool IsAllowedServiceUrl(std::string_view url, const std::string_view* hosts, std::size_t count, bool development);
template <std::size_t N>
bool IsAllowedServiceUrl(std::string_view url, const std::string_view (&hosts)[N], bool development) {
    return IsAllowedServiceUrl(url, hosts, N, development);
}

// Every byte but letters, digits and "-._~" as "%XX" (upper-case hex), so "&", "=", "#" and "+"
// in a query value can never add or cut parameters. The one encoder of query values.
std::string PercentEncode(std::string_view value);

}  // namespace vellory::online
