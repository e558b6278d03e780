// tests/app/command_line_test.cpp: the executable's options, each refused with its name when bad.
#include "app/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vellory {
namespace {

using ::testing::HasSubstr;

// Runs the option parser on argument lists and checks what each outcome carries: parsed options, a
// refusal with exit code 2, or the help text with exit code 0. Parse starts each call from a
// default CommandLine, so no value carries over from one test to the next. An empty options field
// alone does not tell a refusal from help; the exit code does.
CommandLineResult Parse(std::vector<std::string> args) { return ParseCommandLine(args, CommandLine{}); }

TEST(CommandLine, ReadsEveryOption) {
    // --debug takes no value, so the argument after it is read as the next option.
    const CommandLineResult r = Parse({"--seconds", "2.5", "--home", "h", "--data", "d", "--window", "800x600", "--dpi",
                                       "160", "--debug", "--server", "127.0.0.1:7001", "--resources", "http://x/",
                                       "--press", "play_button@3", "--press", "back@4", "--environment", "Dev"});
    ASSERT_TRUE(r.options) << r.message;
    const CommandLine& o = *r.options;
    EXPECT_EQ(o.seconds, 2.5);
    EXPECT_EQ(o.home, "h");
    EXPECT_EQ(o.data, "d");
    EXPECT_EQ(o.window_width, 800);
    EXPECT_EQ(o.window_height, 600);
    EXPECT_EQ(o.dpi, 160);
    EXPECT_TRUE(o.debug);
    EXPECT_EQ(o.server, "127.0.0.1:7001");
    EXPECT_EQ(o.resources, "http://x/");
    // Asserted, because presses[1] is read next; a repeated --press adds to the list in order.
    ASSERT_EQ(o.presses.size(), 2u);
    EXPECT_EQ(o.presses[1].sprite, "back");
    EXPECT_EQ(o.environment, "Dev");
}

// Each bad value is refused, and the message names the option and what it got.
TEST(CommandLine, RefusesWhatIsNotAValueOfItsOption) {
    struct Case {
        std::vector<std::string> args;
        const char* named;
    };
    // The first case of an option spells out more of the message, the others need little beyond
    // its quoted name. Near misses are included: trailing text after a valid value, zero where it
    // must be above 0, dev for Dev.
    const Case cases[] = {
        {{"--seconds", "nan"}, "'--seconds' takes a finite number of seconds, 0 or more, not 'nan'"},
        {{"--seconds", "inf"}, "'--seconds'"},
        {{"--seconds", "-1"}, "'--seconds'"},
        {{"--seconds", "3s"}, "'--seconds'"},
        {{"--dpi", "nan"}, "'--dpi' takes a finite number above 0, not 'nan'"},
        {{"--dpi", "0"}, "'--dpi'"},
        {{"--window", "800x600junk"}, "'--window' takes WIDTHxHEIGHT, both whole and above 0, not '800x600junk'"},
        {{"--window", "800"}, "'--window'"},
        {{"--window", "0x600"}, "'--window'"},
        {{"--window", "x600"}, "'--window'"},
        {{"--press", "play@nan"}, "'--press' takes NAME@SECONDS"},
        {{"--press", "play@inf"}, "'--press'"},
        {{"--home"}, "option '--home' needs a value"},
        {{"--environment", "dev"}, "'--environment' takes Dev, QA or Live, not 'dev'"},
        {{"--sever", "1:2"}, "unknown option '--sever'"},
        {{"-h"}, "unknown option '-h'"},
    };
    for (const Case& c : cases) {
        // Cases such as --home alone have no second argument to show.
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        const CommandLineResult r = Parse(c.args);
        EXPECT_FALSE(r.options);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_THAT(r.message, HasSubstr(c.named));
        EXPECT_THAT(r.message, HasSubstr("--help"));
    }
}

TEST(CommandLine, HelpDescribesEachOptionAndExitsZero) {
    // The option ahead of --help is valid, yet no options come back.
    const CommandLineResult r = Parse({"--window", "800x600", "--help"});
    EXPECT_FALSE(r.options);
    EXPECT_EQ(r.exit_code, 0);
    // The two leading spaces match an entry of the listing, not a name quoted in a sentence.
    for (const char* option : {"--seconds", "--home", "--data", "--window", "--dpi", "--debug", "--server",
                               "--resources", "--press", "--environment", "--help"})
        EXPECT_THAT(r.message, HasSubstr(std::string("  ") + option)) << option;
}

}  // namespace
}  // namespace vellory
