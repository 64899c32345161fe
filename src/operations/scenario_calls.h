// The scenario's turn in the calls that carry no document to print: status,
// options, Z-report data, the drawer and programming. Fiscal documents,
// non-fiscal printing and registration consult the scenario themselves,
// once their request is loaded and logged.
#pragma once

#include <cstdint>
#include <optional>

#include "diagnostics/injected_fault.h"
#include "driver/device_table.h"
#include "driver/event_queue.h"
#include "operations/scenario_rules.h"

namespace vadrel {

// A call failed by a rule: one error event with the message, the last-error
// register set to the code and the message, and the code as the result.
int32_t FailScenarioCall(TEventQueue &events, size_t deviceIndex, const TInjectedFault &fail)
    REQUIRES_SHARED(g_tableLock);

// Called with no lock held, before the body. Waits out a delay that a rule
// sets (without the table lock, like the pauses of non-fiscal printing);
// nothing when the body is to run, or the call's result when a rule failed it
// (202 should every device have been released while it waited). Calls while
// no device is registered are left to the body.
std::optional<int32_t> ApplyScenario(TScenarioExport what, int32_t deviceNumber, TEventQueue &events)
    EXCLUDES(g_tableLock);

}  // namespace vadrel
