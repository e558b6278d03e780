// core/helpers/url_helpers.cpp
#include "core/helpers/url_helpers.h"

#include <string_view>

#include "platform/log.h"

namespace vellory {
namespace {

// Takes an unsigned char because a plain char may be signed, and bytes from 128 up would then
// compare as negative.
bool IsControlOrHigh(unsigned char c) { return c < 32 || c >= 127; }

}  // namespace

std::optional<std::string> GetRequestParam(const std::string& request, const std::string& param) {
    const std::string key = param + "=";
    std::string_view text = request;
    for (;;) {
        const std::size_t at = text.find(key);
        // A match at 0 has no character before it, so it must be turned away before text[at - 1]
        // is read.
        if (at == std::string_view::npos || at == 0) {
            Log("No ", param, " !!!!!!");
            return std::nullopt;
        }
        const char before = text[at - 1];
        // Asked for "id" in "?user_id=7&id=3", the first match follows "_" and is passed over; the
        // next follows "&" and gives "3".
        if (before != '?' && before != '&' && before != '#') {
            // Inside another parameter's name or value ("user_id=" when asked for "id").
            text.remove_prefix(at + 1);
            continue;
        }
        std::string_view value = text.substr(at + key.size());
        // With no further "&" or "#" the search gives npos, and substr then takes the rest of the
        // text.
        return std::string(value.substr(0, value.find_first_of("&#")));
    }
}

std::string GetPercentEscapedUrl(const std::string& url) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(url.size());
    for (const char ch : url) {
        const auto c = static_cast<unsigned char>(ch);
        if (IsControlOrHigh(c)) {
            out += '%';
            // High half first, then low: byte 0xE9 becomes "%E9".
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            // "%" passes unchanged, so escapes already in the URL are not escaped a second time.
            out += ch == ' ' ? '+' : ch;
        }
    }
    return out;
}

std::string UrlToFileName(const std::string& url) {
    static constexpr std::string_view kReplaced = " :/\\%&?";
    std::string out = url;
    for (char& ch : out)
        if (IsControlOrHigh(static_cast<unsigned char>(ch)) || kReplaced.find(ch) != std::string_view::npos) ch = '_';
    static constexpr std::size_t kMaxLength = 200;
    // The front is cut because URLs often share their start and differ near the end.
    if (out.size() > kMaxLength) out.erase(0, out.size() - kMaxLength);
    // Photo URLs come from the server: "", "." or ".." would name the cache folder or its parent.
    if (out.empty() || out == "." || out == "..") out = "_";
    return out;
}

std::string GetLastPathComponent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string GetPathExtension(const std::string& path) {
    // The query goes first, so a dot in it cannot count: "a.png?v=1.2" gives "png".
    const std::string cut = path.substr(0, path.find('?'));
    const std::size_t dot = cut.rfind('.');
    return dot == std::string::npos ? cut : cut.substr(dot + 1);
}

std::string GetPathWithoutExtension(const std::string& path) {
    // Without a dot rfind gives npos, and substr returns the whole path.
    return path.substr(0, path.rfind('.'));
}

}  // namespace vellory
