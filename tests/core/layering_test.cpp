// tests/core/layering_test.cpp: core/'s subfolders include downwards only, and core/ itself
// holds nothing but them and the application that puts them together.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace vellory {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;

// Lowest first: a folder may include its own files and those of the folders before it.
const std::vector<std::string> kOrder = {"helpers", "timers", "settings", "screen", "shell", "content"};
// The files core/ holds beside its subfolders.
const std::vector<std::string> kRootFiles = {"CMakeLists.txt", "application.cpp", "application.h", "lua_bindings.cpp"};

std::optional<int> Rank(const std::string& folder) {
    for (size_t i = 0; i < kOrder.size(); ++i)
        if (kOrder[i] == folder) return static_cast<int>(i);
    return std::nullopt;
}

// Why `from` (a path below core/, "screen/sprites.cpp") may not include `included` (a path
// below core/, "shell/shell.h" or "application.h"); empty when it may.
std::string Fault(const std::string& from, const std::string& included) {
    const std::string from_folder = from.substr(0, from.find('/'));
    const auto slash = included.find('/');
    if (slash == std::string::npos) {
        // Only the wiring reaches the application put together, and the pack mount, which
        // works on the whole application.
        if (from == "content/pack_mount.cpp") return {};
        return from + " includes the application (core/" + included + ")";
    }
    const std::string to_folder = included.substr(0, slash);
    const auto from_rank = Rank(from_folder);
    const auto to_rank = Rank(to_folder);
    if (!to_rank) return from + " includes core/" + included + ", in a folder outside the order";
    if (!from_rank) return from + " is in a folder outside the order";
    if (*to_rank > *from_rank) return from + " includes core/" + included + " from a higher folder";
    return {};
}

// Every fault of the tree below `core`.
std::vector<std::string> Faults(const fs::path& core) {
    std::vector<std::string> faults;
    const std::regex include_line(R"re(^\s*#\s*include\s+"core/([^"]+)")re");
    for (const auto& entry : fs::recursive_directory_iterator(core)) {
        if (!entry.is_regular_file()) continue;
        const std::string rel = fs::relative(entry.path(), core).generic_string();
        if (rel.find('/') == std::string::npos) {
            if (std::find(kRootFiles.begin(), kRootFiles.end(), rel) == kRootFiles.end())
                faults.push_back(rel + " lies in core/ itself, outside every subfolder");
            continue;
        }
        if (rel.ends_with("CMakeLists.txt")) continue;
        std::ifstream in(entry.path());
        std::string line;
        std::smatch m;
        while (std::getline(in, line))
            if (std::regex_search(line, m, include_line))
                if (std::string fault = Fault(rel, m[1]); !fault.empty()) faults.push_back(fault);
    }
    return faults;
}

TEST(CoreLayering, TheTreeIncludesDownwardsOnly) {
    const fs::path core = fs::path(VELLORY_SOURCE_DATA).parent_path() / "core";
    ASSERT_TRUE(fs::is_directory(core)) << core;
    EXPECT_THAT(Faults(core), IsEmpty());
}

TEST(CoreLayering, TheRuleRefusesUpwardAndUnknownIncludes) {
    struct Case {
        const char* from;
        const char* included;
        bool allowed;
    };
    const Case cases[] = {
        {"screen/sprites.cpp", "screen/tracks.h", true},
        {"screen/sprites.cpp", "helpers/utilities.h", true},
        {"shell/shell.cpp", "screen/screen.h", true},
        {"screen/screen_control.cpp", "shell/shell.h", false},
        {"helpers/json.cpp", "timers/timers.h", false},
        {"settings/localization.cpp", "content/sound.h", false},
        {"screen/sprites.cpp", "application.h", false},
        {"content/pack_mount.cpp", "application.h", true},
        {"screen/sprites.cpp", "widgets/button.h", false},
        {"widgets/button.cpp", "helpers/utilities.h", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Fault(c.from, c.included).empty(), c.allowed) << c.from << " -> " << c.included;
}

}  // namespace
}  // namespace vellory
