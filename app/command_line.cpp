// app/command_line.cpp
#include "app/command_line.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace vellory {
namespace {

// A finite number and nothing after it.
std::optional<double> Number(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it can't read, so "5s" leaves `end` on the s. "inf" and
    // "nan" are read whole and 1e999 overflows to infinity; isfinite refuses those.
    if (*end || end == text.c_str() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<int> Whole(std::string_view text) {
    int value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars takes no leading space or plus sign, and a value too large for int is an error. A
    // minus sign is read, so "-5" gives -5 and the caller must check the range.
    if (ec != std::errc() || ptr != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// `options` stays empty, which is what tells main to print the message and exit; the nonzero code
// sends it to the error stream.
CommandLineResult Refuse(const std::string& why) {
    CommandLineResult r;
    r.message = "vellory: " + why + "\n(vellory --help lists the options)\n";
    r.exit_code = 2;
    return r;
}

}  // namespace

std::string CommandLineHelp() {
    return "usage: vellory [OPTION]...\n"
           "  --seconds N          run N seconds (a finite number, 0 or more), then exit; default: until closed\n"
           "  --home DIR           the user folder (profile, downloads, cache); default: $XDG_DATA_HOME/vellory\n"
           "  --data DIR           the shipped data folder; it must exist\n"
           "  --window WxH         the window's size in pixels, both whole and above 0; default 1024x768\n"
           "  --dpi N              the screen's density, a finite number above 0; default 96\n"
           "  --debug              verbose log lines, and each screen's pressable sprites at its load\n"
           "  --server HOST:PORT   the game server of the first connection; the settings service then\n"
           "                       names the game servers\n"
           "  --resources URL      the resource server and settings service (a stand-in's address)\n"
           "  --environment NAME   the game-server environment: Dev, QA or Live (the default); Dev takes\n"
           "                       loopback service addresses, as the stand-ins give\n"
           "  --press NAME@SECONDS press the sprite NAME at SECONDS into the run; may be repeated\n"
           "  --help               this text\n";
}

CommandLineResult ParseCommandLine(const std::vector<std::string>& args, CommandLine defaults) {
    // Each option overwrites its default, so the last of a repeated option wins; --press appends
    // instead.
    CommandLine o = std::move(defaults);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Arguments are handled left to right: --help answers at once and what follows it goes
        // unread, but a bad option before it has already been refused.
        if (arg == "--help") return {std::nullopt, CommandLineHelp(), 0};
        if (arg == "--debug") {
            o.debug = true;
            continue;
        }
        static const char* const kWithValue[] = {"--seconds", "--home",   "--data",      "--window",
                                                 "--dpi",     "--server", "--resources", "--press",
                                                 "--environment"};
        bool known = false;
        // Checking the name before looking for a value makes an unknown last argument report as
        // unknown, not as lacking its value.
        for (const char* name : kWithValue) known = known || arg == name;
        if (!known) return Refuse("unknown option '" + arg + "'");
        if (i + 1 >= args.size()) return Refuse("option '" + arg + "' needs a value");
        // The next argument is the value whatever it looks like, so "--seconds -1" reaches the
        // range check and is refused there. The -1 that means "until closed" can therefore come
        // only from the defaults.
        const std::string& v = args[++i];
        auto bad = [&](const char* wanted) { return Refuse("option '" + arg + "' takes " + wanted + ", not '" + v + "'"); };
        if (arg == "--seconds") {
            const auto n = Number(v);
            if (!n || *n < 0) return bad("a finite number of seconds, 0 or more");
            o.seconds = *n;
        } else if (arg == "--home") {
            if (v.empty()) return bad("a folder");
            o.home = v;
        } else if (arg == "--data") {
            if (v.empty()) return bad("a folder");
            o.data = v;
        } else if (arg == "--window") {
            const std::size_t x = v.find('x');
            // Splits at the first x: "800x600" gives 800 and 600, while "800x600x2" leaves "600x2"
            // for the height, which Whole refuses. Without an x both sides are empty and the check
            // below refuses them.
            const auto w = x == std::string::npos ? std::nullopt : Whole(std::string_view(v).substr(0, x));
            const auto h = x == std::string::npos ? std::nullopt : Whole(std::string_view(v).substr(x + 1));
            if (!w || !h || *w <= 0 || *h <= 0) return bad("WIDTHxHEIGHT, both whole and above 0");
            o.window_width = *w;
            o.window_height = *h;
        } else if (arg == "--dpi") {
            const auto n = Number(v);
            if (!n || *n <= 0) return bad("a finite number above 0");
            o.dpi = *n;
        } else if (arg == "--server") {
            if (v.empty()) return bad("HOST:PORT");
            o.server = v;
        } else if (arg == "--resources") {
            if (v.empty()) return bad("a URL");
            o.resources = v;
        } else if (arg == "--environment") {
            // The comparison is exact, so "live" is refused. Leaving the option out keeps the
            // default, and main then sets no environment when that is empty.
            if (v != "Dev" && v != "QA" && v != "Live") return bad("Dev, QA or Live");
            o.environment = v;
        } else if (arg == "--press") {
            const auto press = ParseScriptedPress(v);
            if (!press) return bad("NAME@SECONDS");
            // Kept in the order given; ScriptedPresses sorts them by time.
            o.presses.push_back(*press);
        }
    }
    return {std::move(o), "", 0};
}

}  // namespace vellory
