// The rules of a scenario file: which calls fail or wait, read from text.
//
// One rule a line, names in any letter case:
//
//   SELECTOR [OCCURRENCE]: EFFECT
//
//   SELECTOR    init | fiscal [DOCTYPE | REPORT [REPORTTYPE]] | unfiscal |
//               program | status | options | zreport | drawer | any
//   OCCURRENCE  #N | #N..M | every N | always (the default)
//   EFFECT      fail CODE MESSAGE | delay MS (at most 600000: 10 minutes)
//
// A "#" starts a comment, except where it opens an occurrence (a digit
// follows it) and inside a MESSAGE, which runs to the end of the line. CODE
// and MS are read in the driver's integer syntax. The parser is shared by the
// driver and the host console, which checks a file before installing it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/injected_fault.h"
#include "operations/fiscal_types.h"

namespace vadrel {

// The exports that a rule can name.
enum class TScenarioExport { Init, Fiscal, Unfiscal, Program, Status, Options, ZReport, Drawer, Any };

struct TScenarioOccurrence {
    enum class Kind { Always, Nth, Range, Every } Form = Kind::Always;
    // Nth: first; Range: first to last; Every: first is the period.
    uint64_t First = 0;
    uint64_t Last = 0;
    // Whether the `count`th matching call (counting from 1) is selected.
    bool Selects(uint64_t count) const;
};

struct TScenarioRule {
    int Line = 0;
    TScenarioExport Export = TScenarioExport::Any;
    std::optional<TFiscalDocType> DocType;  // fiscal only
    std::optional<TReportType> ReportType;  // fiscal REPORT only
    TScenarioOccurrence Occurrence;
    // Exactly one effect: a fault (its message is never empty) or a pause.
    std::optional<TInjectedFault> Fail;
    std::optional<uint32_t> DelayMs;
};

// A delay longer than this, 10 minutes, makes its line malformed. Below 0
// it is no wait.
inline constexpr int64_t kLongestScenarioDelayMs = 10 * 60 * 1000;

// A line that is no rule, and why.
struct TScenarioProblem {
    int Line = 0;
    std::string Reason;
};

struct TScenarioRules {
    std::vector<TScenarioRule> Rules;
    std::vector<TScenarioProblem> Problems;
};

// Every line of the text: rules in file order, and each malformed line once.
// LF or CR LF line ends.
TScenarioRules ParseScenarioRules(std::string_view contents);

// "fail 202 Device not ready", "delay 1500": the rule's effect as the
// exchange log and the console name it.
std::string DescribeScenarioEffect(const TScenarioRule &rule);

// The word a rule uses for an export, in lower case ("fiscal").
std::string_view ScenarioExportWord(TScenarioExport what);

}  // namespace vadrel
