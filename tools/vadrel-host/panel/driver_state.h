// What the driver in a host's process holds now, as its call journal tells
// it: whether a device is registered and since when, the fault the driver
// read at that first registration (it reads the fault file only then), and
// how far each scenario rule has counted since the scenario file last
// changed. The journal's newest lines are read, never the whole file.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "output/json_text.h"
#include "tape/journal_call.h"

namespace vadrel::console {

struct RuleProgress {
    int64_t count = 0;    // the newest count the journal gave
    bool fired = false;   // whether the rule fired on any call since the change
};

struct DriverState {
    bool journal = false;  // whether the journal was there to read
    // False when the newest lines within the bound hold no first
    // registration although older ones might.
    bool known = false;
    // The newest first registration (the one that read the fault file).
    std::optional<int64_t> pid;
    std::string since;     // its time, UTC
    std::optional<JournalFaultRead> faultRead;
    std::set<int64_t> devices;         // registered in that process and not released since
    std::optional<bool> running;       // whether that process runs now; nothing when unknown
    std::string lastSeen;              // the time of that process's newest call
    std::map<int64_t, RuleProgress> rules;  // by the rule's line in the scenario file

    bool Registered() const { return !devices.empty() && running != false; }
};

// `rulesSince`: the scenario file's last change as the journal writes times
// ("2026-12-18T09:14:03.512044Z"); "" counts no rule. `running` tells
// whether a process runs that started no later than a time (UNIX seconds)
// it called the driver.
DriverState ReadDriverState(const std::string &journalPath, const std::string &rulesSince, uint64_t bound,
                            std::optional<bool> (*running)(int64_t pid, int64_t seenUnixSeconds));

// UNIX seconds of a journal time, nothing when it is not one.
std::optional<int64_t> JournalTimeSeconds(const std::string &time);

// The journal's form of a file's modification time, "" when it has none.
std::string JournalTimeOfFile(const std::string &path);

Json DriverStateView(const DriverState &state);
Json RuleProgressView(const DriverState &state);

}  // namespace vadrel::console
