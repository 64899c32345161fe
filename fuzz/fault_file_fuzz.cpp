// The fault file reader on any contents. The fault comes from the first line
// only; it is set exactly when that line holds a 32-bit integer, one blank
// and a message; the message never holds a line break.
#include <cstddef>
#include <cstdint>
#include <string>

#include "diagnostics/injected_fault.h"
#include "fuzz_check.h"
#include "requests/integer_text.h"

using namespace vadrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view contents(reinterpret_cast<const char *>(data), size);
    TInjectedFault fault = ParseInjectedFault(contents);
    FUZZ_REQUIRE(fault.IsSet() == !fault.FaultMessage.empty());
    FUZZ_REQUIRE(fault.FaultMessage.find_first_of("\n\x1a") == std::string::npos);
    if (!fault.IsSet()) return 0;

    // The first line as the file's form defines it: up to LF, CR LF or
    // Ctrl-Z, a CR on its own left out. It holds the code, one blank and the
    // message.
    std::string line;
    for (size_t i = 0; i < contents.size(); ++i) {
        char c = contents[i];
        if (c == '\n' || c == '\x1a' || (c == '\r' && i + 1 < contents.size() && contents[i + 1] == '\n')) break;
        if (c != '\r') line += c;
    }
    size_t blank = line.find(' ');
    FUZZ_REQUIRE(blank != std::string::npos);
    auto parsed = ParseInteger32(std::string_view(line).substr(0, blank));
    FUZZ_REQUIRE(parsed && *parsed == fault.FaultCode);
    FUZZ_REQUIRE(line.substr(blank + 1) == fault.FaultMessage);

    // Whatever follows the first line does not matter.
    size_t end = contents.find_first_of("\n\x1a");
    if (end != std::string_view::npos) {
        std::string changed(contents.substr(0, end + 1));
        changed += "99 another message\n";
        TInjectedFault same = ParseInjectedFault(changed);
        FUZZ_REQUIRE(same.FaultCode == fault.FaultCode && same.FaultMessage == fault.FaultMessage);
    }
    return 0;
}
