// fuzz/profiles.cpp: a profile or system-properties file from disk through the loader, then a
// save, a load of what was saved and a second save that must write the same files.
#include <cstdlib>

#include "core/settings/player_config.h"
#include "fuzz/fuzz_world.h"
#include "platform/error.h"
#include "platform/vfs.h"

namespace {

std::string SavedFiles(const vellory::platform::FileSystem& fs) {
    std::string all;
    for (int file = 1; file <= vellory::PlayerConfig::kMaxProfiles; ++file)
        all += fs.TryReadFile("/profile/player_0" + std::to_string(file) + "_profile.xml").value_or("-") + '\n';
    return all + fs.TryReadFile("/profile/system_properties.xml").value_or("-");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vellory;
    static fuzz::World world;
    platform::FileSystem& fs = world.host->fs();
    fuzz::InputReader in(data, size);
    const std::uint8_t which = in.Byte();
    fs.Remove("/profile/system_properties.xml");
    for (int file = 1; file <= PlayerConfig::kMaxProfiles; ++file)
        fs.Remove("/profile/player_0" + std::to_string(file) + "_profile.xml");
    const std::string name = (which & 1) ? "/profile/system_properties.xml" : "/profile/player_01_profile.xml";
    fs.WriteFile(name, std::string(in.Rest()));

    PlayerConfig config(fs, world.host->secrets());
    config.LoadPlayersProfiles();
    const int count = config.PlayersProfilesCount();
    for (int i = 1; i <= count; ++i) config.ProfileName(i);
    config.GetProfileProperty("Name");
    config.GetGameProperty("CurrentPlayerProfile");
    if (which & 2) {
        // What a save writes, a load and a second save give back byte for byte.
        config.SavePlayersProfiles();
        const std::string first = SavedFiles(fs);
        PlayerConfig again(fs, world.host->secrets());
        again.LoadPlayersProfiles();
        if (again.PlayersProfilesCount() != count) std::abort();
        for (int i = 1; i <= count; ++i)
            if (again.ProfileName(i) != config.ProfileName(i)) std::abort();
        again.SavePlayersProfiles();
        if (SavedFiles(fs) != first) std::abort();
    }
    return 0;
}
