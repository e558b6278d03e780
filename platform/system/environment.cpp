// platform/system/environment.cpp: environment variables, system name, locale, random ids.
#include "platform/system/environment.h"

#include <sys/utsname.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace vellory::platform {

// Answers questions about the host as plain strings and keeps no state between calls. Getenv
// copies the value at once, so its result doesn't depend on the environment staying unchanged.
// SystemLanguage turns unset variables into empty strings and leaves the choice to
// LanguageFromLocale, which works on its arguments alone.
std::optional<std::string> Getenv(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

std::string SystemName() {
    utsname info{};
    if (uname(&info) != 0 || info.sysname[0] == '\0') return "Unknown";
    return info.sysname;
}

std::string LanguageFromLocale(const std::string& lc_all, const std::string& lc_messages, const std::string& lang) {
    std::string locale = !lc_all.empty() ? lc_all : !lc_messages.empty() ? lc_messages : lang;
    // Encoding and modifier say nothing about the language.
    locale = locale.substr(0, locale.find_first_of(".@"));
    // Compared after the cut, so "C.UTF-8" also counts as "C" and gives "en-US".
    if (locale.empty() || locale == "C" || locale == "POSIX") return "en-US";
    for (char& c : locale)
        if (c == '_') c = '-';
    return locale;
}

std::string SystemLanguage() {
    return LanguageFromLocale(Getenv("LC_ALL").value_or(""), Getenv("LC_MESSAGES").value_or(""),
                              Getenv("LANG").value_or(""));
}

std::string RandomId() {
    std::random_device device;
    std::mt19937_64 engine((static_cast<std::uint64_t>(device()) << 32) ^ device());
    std::uint64_t high = engine(), low = engine();
    // Bits 12 to 15 become 4, so the third group starts with 4.
    high = (high & 0xFFFFFFFFFFFF0FFFull) | 0x0000000000004000ull;   // version 4
    // The top two bits become 10, so the fourth group starts with 8, 9, a or b.
    low = (low & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;     // variant 1
    // 32 digits, 4 hyphens and the closing null make 37.
    char text[37];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(high >> 32),
                  static_cast<unsigned>((high >> 16) & 0xFFFF), static_cast<unsigned>(high & 0xFFFF),
                  static_cast<unsigned>(low >> 48), static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
    return text;
}

}  // namespace vellory::platform
