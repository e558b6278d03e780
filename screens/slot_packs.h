// screens/slot_packs.h: the slot and bonus packs on disk (zip, downloaded flag, version record)
// and the buy-chips download, given to the pack mounting of core/ through its hooks.
#pragma once

#include <string>

namespace vellory { class Application; }

namespace vellory::screens {
class ScreensModule;

// The pack's zip: DOWNLOADS_PATH, "slots/", path, then "/slot/slot.zip" or "/bonus/bonus.zip".
// Throws Error "Slot path '%s' is not a plain relative path" for a path that would leave its folder.
std::string GetSlotPath(const std::string& path, bool is_bonus);

// Fills the pack-mount hooks that need the downloads manager and the disk layout.
void ConnectPackMount(ScreensModule& screens, Application& app);

}  // namespace vellory::screens
