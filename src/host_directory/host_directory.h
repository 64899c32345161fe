// The host program's directory and the files the driver keeps or reads
// there: the counters, the exchange log, the injected fault, the scenario and
// the call journal.
// The driver, the console and the tests all name the files through these
// definitions.
#pragma once

#include <string>

#include "platform/platform.h"

namespace vadrel {

inline constexpr const char *kCountersFileName = "VadrelTestingDrv.ini";
inline constexpr const char *kExchangeLogFileName = "VadrelTestingDriver.log";
inline constexpr const char *kFaultFileName = "FRNextOpError.txt";
inline constexpr const char *kScenarioFileName = "VadrelTestingScenario.txt";
inline constexpr const char *kJournalFileName = "VadrelTestingJournal.jsonl";

// The directory of the running program's executable, with its trailing
// separator. It cannot change while the process runs, so it is worked out
// once.
inline const std::string &HostDir() {
    static const std::string directory = platform::HostDirectory();
    return directory;
}

inline std::string HostFilePath(const char *name) { return HostDir() + name; }

}  // namespace vadrel
