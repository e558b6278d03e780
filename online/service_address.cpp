// online/service_address.cpp: the service address checks.
#include "online/service_address.h"

#include <cctype>

namespace vellory::online {
namespace {

// Decides whether an address may receive receipts or ids, and encodes query values.
// IsAllowedServiceUrl cuts out the host and compares it whole with the given list; anything it
// cannot read is refused.
bool IsLoopbackHost(std::string_view host) {
    return host == "localhost" || host == "[::1]" || host.starts_with("127.");
}

}  // namespace

bool IsAllowedServiceUrl(std::string_view url, const std::string_view* hosts, std::size_t count, bool development) {
    bool https = url.starts_with("https://");
    if (!https && !url.starts_with("http://")) return false;
    std::string_view rest = url.substr(https ? 8 : 7);
    const std::size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    // In "name@host" the real host follows the "@", so a listed name in front could mislead.
    if (authority.find('@') != std::string_view::npos || authority.empty()) return false;
    std::string_view host = authority;
    // In "[::1]" the last colon belongs to the host, as a "]" follows it; in "[::1]:80" it starts
    // the port.
    if (const std::size_t colon = authority.rfind(':');
        colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
        host = authority.substr(0, colon);
        std::string_view port = authority.substr(colon + 1);
        if (port.empty() || port.size() > 5) return false;
        for (char c : port)
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    // Host names ignore case, so the listed hosts must be written in lower case.
    std::string lower;
    for (char c : host) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (development && IsLoopbackHost(lower)) return true;
    if (!https) return false;
    for (std::size_t i = 0; i < count; ++i)
        if (lower == hosts[i]) return true;
    return false;
}

std::string PercentEncode(std::string_view value) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so that bytes from 0x80 index `hex` correctly: 0xC3 gives "%C3".
    for (unsigned char c : value) {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

}  // namespace vellory::online
