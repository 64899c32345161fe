// The console's command line, as CLI11 reads it: the session options as they
// always were, and the tape subcommand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line/command_line.h"

namespace vadrel::console {
namespace {

struct LineCase {
    std::vector<std::string> arguments;
    std::string error;  // empty: accepted
};

class CommandLines : public ::testing::TestWithParam<LineCase> {};

// The whole message is compared, so any change of wording fails here. A --driver at the end of the
// line and a --driver= with nothing behind the sign must come out with the same text.
TEST_P(CommandLines, GiveTheSameMessagesAsEver) {
    CommandLine line = ParseCommandLine(GetParam().arguments);
    EXPECT_EQ(line.error, GetParam().error);
}

// The option --follow is unknown here because tape does not come first; the tape test below
// accepts it. A lone dash is no unknown option, and a line without arguments is accepted too.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLines,
    ::testing::Values(LineCase{{"--colour", "shift.vadrel"}, "unknown option --colour"},
                      LineCase{{"a.vadrel", "b.vadrel"}, "one script at a time: a.vadrel and b.vadrel"},
                      LineCase{{"shift.vadrel", "--driver"}, "--driver needs the path of the driver library"},
                      LineCase{{"--driver=", "shift.vadrel"}, "--driver needs the path of the driver library"},
                      LineCase{{"tape", "--html"}, "--html needs the path of the page to write"},
                      LineCase{{"tape", "--fast"}, "unknown option --fast"},
                      LineCase{{"--follow"}, "unknown option --follow"}, LineCase{{"-"}, ""}, LineCase{{}, ""}));

TEST(CommandLine, SessionOptionsInAnyOrder) {
    // The value of --driver stands as an argument of its own after the script. If it were taken
    // for a second script, the line would be refused as two scripts.
    CommandLine line = ParseCommandLine({"shift.vadrel", "--json", "--driver", "/opt/lib.so", "--receipts"});
    EXPECT_EQ(line.error, "");
    EXPECT_EQ(line.scriptPath, "shift.vadrel");
    EXPECT_EQ(line.driverPath, "/opt/lib.so");
    EXPECT_TRUE(line.json);
    EXPECT_TRUE(line.receipts);
    EXPECT_FALSE(line.tape.chosen);
}

TEST(CommandLine, TapeTakesDirectoriesAndAbsolutePathsOnEveryPlatform) {
    // On Windows, CLI11 by default reads an argument that starts with a slash as an option, which
    // these paths must not become. --follow takes no value, so /shop/till-1 right after it is a
    // source, while the path after --html is not.
    CommandLine line =
        ParseCommandLine({"tape", "--follow", "/shop/till-1", "--html", "/tmp/tape.html", "till-2", "--json"});
    EXPECT_EQ(line.error, "");
    EXPECT_TRUE(line.tape.chosen);
    EXPECT_TRUE(line.tape.follow);
    EXPECT_TRUE(line.json);
    EXPECT_EQ(line.tape.htmlPath, "/tmp/tape.html");
    EXPECT_EQ(line.tape.sources, (std::vector<std::string>{"/shop/till-1", "till-2"}));
    EXPECT_TRUE(line.scriptPath.empty());
    EXPECT_TRUE(ParseCommandLine({"tape"}).tape.sources.empty());
}

}  // namespace
}  // namespace vadrel::console
