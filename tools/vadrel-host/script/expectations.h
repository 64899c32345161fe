// Checks an expectation against the call before it.
#pragma once

#include <string>

#include "script/call_record.h"
#include "script/script.h"

namespace vadrel::console {

struct ExpectationOutcome {
    int line = 0;
    std::string source;
    bool met = false;
    std::string detail;  // what the call delivered instead, when not met
};

// Consecutive `expect event` lines after one call check its events in order:
// each searches from the event after the one the previous line matched.
// `nextEvent` carries that position and is reset to 0 for each call.
ExpectationOutcome CheckExpectation(const Statement &statement, const ExpectStatement &expect, const CallRecord &record,
                                    size_t &nextEvent);

}  // namespace vadrel::console
