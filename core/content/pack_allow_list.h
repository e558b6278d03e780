// core/content/pack_allow_list.h: the one allow-list of the globals content-pack scripts may read.
#pragma once

namespace vellory {
class ScriptEnvironments;

// The globals that content-pack scripts may read, on top of the safe Lua libraries: the one
// allow-list of the client (core/content/pack_allow_list.cpp), online/'s names included.
void AllowPackGlobals(ScriptEnvironments& environments);

}  // namespace vellory
