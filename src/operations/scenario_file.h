// The scenario file, "VadrelTestingScenario.txt" in the host's directory:
// rules that make chosen calls fail or wait, loaded again whenever the file
// changes while the host runs. Without the file nothing changes: the only
// cost is one status check of its path per call that a rule could select.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/injected_fault.h"
#include "operations/fiscal_types.h"
#include "operations/scenario_rules.h"
#include "platform/platform.h"

namespace vadrel {

// Rule: guards the loaded scenario (its rules, the stamp of the file they
// were read from and the count of matching calls of every rule and device).
// Taken after g_tableLock when both are held (the table lock shared or
// exclusive), never before it. Held while the file's stamp is compared, the
// file (at most kLargestScenarioFile bytes) read and parsed, the load's
// report appended to the exchange log, and a call counted; never while a
// call waits or host code runs, and no other lock is taken under it (but the
// leaf lock of an exchange-log append).
extern platform::PlainLock g_scenarioLock;

// A larger file is not read at all: no rule applies, and the log says why.
inline constexpr size_t kLargestScenarioFile = 64 * 1024;

// A call as the rules see it.
struct TScenarioCall {
    TScenarioExport Export = TScenarioExport::Any;
    int32_t DeviceNumber = 0;
    std::optional<TFiscalDocType> DocType;  // fiscal calls
    std::optional<TReportType> ReportType;  // fiscal reports with a known type
};

// What the rules do to one call: the first fail and the first delay, in file
// order, among the rules that select it.
struct TScenarioVerdict {
    std::optional<TInjectedFault> Fail;
    std::optional<uint32_t> DelayMs;
    // The "Scenario" block that names each rule applied, for the exchange
    // log; empty when none applies.
    std::string LogBlock;
};

// One status check of the file: false when it is absent and no rules are
// loaded, so that nothing can select the call. Takes no lock.
bool ScenarioMayApply();

// Loads the file again when its stamp changed (a load restarts every count,
// and its malformed lines are reported to the exchange log once), counts the
// call for every rule that selects it, and answers what applies. With
// `faultFileWins` (the fault file is set and applies to the call) a fail
// rule still counts the call but does not fail it.
TScenarioVerdict ConsultScenario(const TScenarioCall &call, bool faultFileWins = false) EXCLUDES(g_scenarioLock);

// The "Scenario" block: the heading, each line (given without its line
// end), and an empty line, as the exchange log's other blocks end.
std::string ComposeScenarioBlock(const std::vector<std::string> &lines);

}  // namespace vadrel
