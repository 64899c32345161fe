/*
 * Checks how a fault code and message come out of the first line of a text: a number, one space,
 * then the message as it stands. ParseInjectedFault is tried on strings alone, then
 * LoadInjectedFault on a real file at the path it reads, where a length bound applies too.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "diagnostics/injected_fault.h"
#include "host_directory/host_directory.h"

namespace vadrel {
namespace {

struct FaultCase {
    std::string contents;
    // Kept apart from the code, which does not decide it: "0 Zero code" is set with code 0, while
    // "5 " yields code 5 but has no message and so is not set.
    bool set;
    int32_t code;
    std::string message;
};

TEST(InjectedFault, FirstLineRules) {
    const FaultCase cases[] = {
        {"5 Jam", true, 5, "Jam"},
        {"202 Device not ready\r\nsecond line", true, 202, "Device not ready"},
        {"202 Device not ready\nsecond", true, 202, "Device not ready"},
        {"$10 Hex  code ", true, 16, "Hex  code "},
        {"-1 Minus", true, -1, "Minus"},
        {"0 Zero code", true, 0, "Zero code"},
        {"7 Ja\rm", true, 7, "Jam"},  // a lone CR is dropped
        {"7 Cut\x1a"
         "after",
         true, 7, "Cut"},  // Ctrl-Z ends the line
        {"5", false, 0, ""},
        {"5 ", false, 5, ""},
        {" 5 Jam", false, 0, ""},
        {"Jam 5", false, 0, ""},
        {"", false, 0, ""},
        {"\r\n5 Jam", false, 0, ""},
        {"99999999999 Big", false, 0, ""},
        {"\x01\x02\x03", false, 0, ""},
    };
    for (const FaultCase &c : cases) {
        TInjectedFault fault = ParseInjectedFault(c.contents);
        EXPECT_EQ(fault.IsSet(), c.set) << c.contents;
        EXPECT_EQ(fault.FaultCode, c.code) << c.contents;
        EXPECT_EQ(fault.FaultMessage, c.message) << c.contents;
    }
}

// The file as registration reads it: the first line, cut at its bound.
TEST(InjectedFault, TheFileIsReadToTheEndOfItsFirstLineAtMost) {
    // The bound counts the code and its space: an overlong line keeps kLongestFaultLine - 4
    // characters of message after "202 ". In the last case 4 + (kLongestFaultLine - 6) leaves
    // exactly two bytes for the CR and LF.
    const std::string path = HostFilePath(kFaultFileName);
    const struct {
        const char *name;
        std::string contents;
        std::string message;
    } cases[] = {
        {"a short line", "202 Device not ready\r\n303 Second line\r\n", "Device not ready"},
        {"a line longer than the bound", "202 " + std::string(100 << 10, 'x') + "\r\nsecond",
         std::string(kLongestFaultLine - 4, 'x')},
        {"a line that just fits", "202 " + std::string(kLongestFaultLine - 6, 'y') + "\r\nsecond",
         std::string(kLongestFaultLine - 6, 'y')},
    };
    for (const auto &c : cases) {
        {
            // The inner block closes the stream, which flushes it, before the file is loaded.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << c.contents;
        }
        TInjectedFault fault = LoadInjectedFault();
        EXPECT_EQ(fault.FaultCode, 202) << c.name;
        EXPECT_EQ(fault.FaultMessage, c.message) << c.name;
    }
    // Removed so that the next check sees no file, which must load as no fault.
    std::remove(path.c_str());
    EXPECT_FALSE(LoadInjectedFault().IsSet());
}

}  // namespace
}  // namespace vadrel
