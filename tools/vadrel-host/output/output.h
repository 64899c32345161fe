// Where the session's results go: text for people, JSON lines for tools.
#pragma once

#include <string>

#include "script/call_record.h"
#include "script/expectations.h"

namespace vadrel::console {

struct SessionInfo {
    std::string driverPath;
    std::string filesDirectory;  // where the counters file, the log and the fault file are
};

struct SessionSummary {
    int calls = 0;
    int expectations = 0;
    int failedExpectations = 0;
    int errors = 0;
    std::string failedLines;  // "12, 30"
};

class Output {
public:
    virtual ~Output() = default;
    virtual void Begin(const SessionInfo &info) = 0;
    virtual void Call(const CallRecord &record) = 0;
    virtual void Expectation(const ExpectationOutcome &outcome) = 0;
    // A console command: `done` tells whether it did its work.
    virtual void Console(int line, const std::string &source, bool done, const std::string &message) = 0;
    // A malformed line, or a failure outside the driver; line 0 for none.
    virtual void Error(int line, const std::string &message) = 0;
    // Something the person running the session should know.
    virtual void Note(const std::string &message) = 0;
    virtual void Finish(const SessionSummary &summary) = 0;
};

}  // namespace vadrel::console
