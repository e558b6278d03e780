// platform/system/environment.h: what the host reads from the operating system itself.
#pragma once

#include <optional>
#include <string>

namespace vellory::platform {

// The environment variable, or nullopt when it is not set.
std::optional<std::string> Getenv(const std::string& name);

// The kernel's system name ("Linux"); "Unknown" when the system does not say.
std::string SystemName();

// The player's language as a tag ("de-DE") from locale names in the order the C library
// consults them: the first non-empty of LC_ALL, LC_MESSAGES, LANG. "de_DE.UTF-8@euro" -> "de-DE";
// "C", "POSIX" or none -> "en-US".
std::string LanguageFromLocale(const std::string& lc_all, const std::string& lc_messages, const std::string& lang);
// The same from the process environment.
std::string SystemLanguage();

// A fresh random identifier in the usual 8-4-4-4-12 hexadecimal form (version 4).
std::string RandomId();

}  // namespace vellory::platform
