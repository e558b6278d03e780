// app/command_line.h: the options of the vellory executable, read and checked before anything
// starts, so that a bad option costs nothing but its message.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/scripted_presses.h"

namespace vellory {

struct CommandLine {
    double seconds = -1;   // -1: until closed
    std::filesystem::path home;
    std::filesystem::path data;
    int window_width = 1024;
    int window_height = 768;
    double dpi = 96;
    bool debug = false;
    std::string server;      // the first connection's game server; the settings then name the rest
    std::string resources;   // the resource server and settings service; empty: the deployment's
    std::string environment; // "Dev", "QA" or "Live"; empty: the build's ("Live")
    std::vector<ScriptedPress> presses;
};

struct CommandLineResult {
    std::optional<CommandLine> options;   // none: print `message` and exit with `exit_code`
    std::string message;
    int exit_code = 0;
};

// The help text: every option with what it does.
std::string CommandLineHelp();

// Reads `args` (without the program name) over `defaults`. "--help" answers the help with exit
// code 0; a bad or unknown option answers an error that names it, with exit code 2.
CommandLineResult ParseCommandLine(const std::vector<std::string>& args, CommandLine defaults);

}  // namespace vellory
