// The fault file reader on any contents, held to properties rather than to a
// second reader:
//   - a code only from a well-formed first line: when the fault is set, the
//     contents start with a number that reads as the code, then one blank;
//   - the message taken unchanged: it is the rest of the first line, and
//     holds no line break (a CR is no character of the line, wherever it
//     stands);
//   - nothing read past the first line: whatever follows its end changes
//     nothing;
//   - and back: a first line built from a code and any message sets exactly
//     that fault.
#include <cstddef>
#include <cstdint>
#include <string>

#include "diagnostics/injected_fault.h"
#include "fuzz_check.h"
#include "requests/integer_text.h"

using namespace vadrel;

namespace {

bool SameFault(const TInjectedFault &a, const TInjectedFault &b) {
    return a.IsSet() == b.IsSet() && (!a.IsSet() || (a.FaultCode == b.FaultCode && a.FaultMessage == b.FaultMessage));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view contents(reinterpret_cast<const char *>(data), size);
    TInjectedFault fault = ParseInjectedFault(contents);

    // Where the first line ends: the first LF or Ctrl-Z (a CR LF ends it at
    // its LF as well; the CR is not part of the message either way).
    const size_t lineEnd = contents.find_first_of("\n\x1a");
    const std::string_view firstLine = contents.substr(0, lineEnd);

    if (fault.IsSet()) {
        FUZZ_REQUIRE(fault.FaultMessage.find_first_of("\r\n\x1a") == std::string::npos);
        // The code: the text in front of the first blank, which lies on the
        // first line and has a message after it.
        const size_t blank = firstLine.find(' ');
        FUZZ_REQUIRE(blank != std::string_view::npos);
        std::string codeText;
        for (char c : firstLine.substr(0, blank))
            if (c != '\r') codeText += c;
        auto code = ParseInteger32(codeText);
        FUZZ_REQUIRE(code && *code == fault.FaultCode);
        // The message: everything after that blank up to the line's end,
        // with the CRs left out.
        std::string rest;
        for (char c : firstLine.substr(blank + 1))
            if (c != '\r') rest += c;
        FUZZ_REQUIRE(rest == fault.FaultMessage);
    }

    // Nothing past the first line counts: cut there, or followed by a line
    // that would set another fault, the result is the same.
    if (lineEnd != std::string_view::npos) {
        std::string cut(contents.substr(0, lineEnd + 1));
        FUZZ_REQUIRE(SameFault(ParseInjectedFault(cut), fault));
        FUZZ_REQUIRE(SameFault(ParseInjectedFault(cut + "99 another message\r\n"), fault));
    }

    // A well-formed first line of our own making: the input's first four
    // bytes as the code, the rest (without line breaks, never empty) as the
    // message, then the input again as a second line.
    if (size >= 4) {
        int32_t code =
            static_cast<int32_t>(static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                                 static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24);
        std::string message = "m";
        for (char c : contents.substr(4))
            if (c != '\r' && c != '\n' && c != '\x1a') message += c;
        std::string made = std::to_string(code) + " " + message + "\r\n" + std::string(contents);
        TInjectedFault set = ParseInjectedFault(made);
        FUZZ_REQUIRE(set.IsSet() && set.FaultCode == code && set.FaultMessage == message);
    }
    return 0;
}
