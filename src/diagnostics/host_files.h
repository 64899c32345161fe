// The driver's three files, all in the directory of the host executable.
#pragma once

#include <string>

namespace vadrel {

inline constexpr const char *kCountersFileName = "VadrelTestingDrv.ini";
inline constexpr const char *kExchangeLogFileName = "VadrelTestingDriver.log";
inline constexpr const char *kFaultFileName = "FRNextOpError.txt";

// The host executable's directory with its trailing separator. It cannot
// change while the process runs, so it is worked out once.
const std::string &HostDir();

inline std::string HostFilePath(const char *name) { return HostDir() + name; }

}  // namespace vadrel
