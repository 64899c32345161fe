// The injected fault: the first line of "FRNextOpError.txt" in the host's
// directory makes printing operations fail with its code and message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vadrel {

struct TInjectedFault {
    int32_t FaultCode = 0;
    std::string FaultMessage;
    // The fault is set exactly when it has a message.
    bool IsSet() const { return !FaultMessage.empty(); }
};

// Reads the first line of the fault file's contents: a 32-bit integer, one
// blank, the message to the end of the line.
TInjectedFault ParseInjectedFault(std::string_view contents);

// Only the first line counts, and no more of it than this is read; a longer
// line is cut here. Nothing after the first line is ever read, so the
// registration costs the same whatever the file holds further on.
inline constexpr size_t kLongestFaultLine = size_t{64} << 10;

// The fault as the fault file in the host's directory sets it now; no fault
// when the file is missing, unreadable or has no valid first line.
TInjectedFault LoadInjectedFault();

}  // namespace vadrel
