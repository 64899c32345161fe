#include "diagnostics/injected_fault.h"

#include "host_directory/host_directory.h"
#include "platform/platform.h"
#include "requests/integer_text.h"

namespace vadrel {

TInjectedFault ParseInjectedFault(std::string_view contents) {
    std::string line;
    for (size_t i = 0; i < contents.size(); ++i) {
        char c = contents[i];
        if (c == '\n' || c == '\x1a') break;
        if (c == '\r') {
            if (i + 1 < contents.size() && contents[i + 1] == '\n') break;
            continue;  // a CR on its own is dropped
        }
        line += c;
    }
    TInjectedFault fault;
    size_t blank = line.find(' ');
    if (blank == std::string::npos) return fault;
    auto code = ParseInteger32(std::string_view(line).substr(0, blank));
    if (!code) return fault;
    fault.FaultCode = *code;
    fault.FaultMessage = line.substr(blank + 1);
    return fault;
}

TInjectedFault LoadInjectedFault() {
    std::string line;
    if (!platform::ReadFirstLine(HostFilePath(kFaultFileName), line, kLongestFaultLine).Ok()) return {};
    return ParseInjectedFault(line);
}

}  // namespace vadrel
