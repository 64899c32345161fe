#include "operations/scenario_file.h"

#include <atomic>
#include <map>
#include <vector>

#include "diagnostics/call_record.h"
#include "diagnostics/exchange_log.h"
#include "host_directory/host_directory.h"

namespace vadrel {

platform::PlainLock g_scenarioLock;

namespace {

// Each malformed line is reported, but a binary file must not flood the log.
constexpr size_t kProblemsReported = 100;

struct TLoadedScenario {
    // The stamp the rules were read from; nothing while the file is absent.
    std::optional<platform::TFileStamp> Stamp;
    std::vector<TScenarioRule> Rules;
    // Per rule, the matching calls so far of each DeviceNumber.
    std::vector<std::map<int32_t, uint64_t>> Counts;
};

TLoadedScenario g_scenario GUARDED_BY(g_scenarioLock);

// Whether g_scenario holds a stamp: written under g_scenarioLock, read
// without it by the check that lets a call without a scenario go on at once.
std::atomic<bool> g_scenarioPresent{false};

const std::string &ScenarioPath() {
    static const std::string path = HostFilePath(kScenarioFileName);
    return path;
}

void AppendBlock(const std::vector<std::string> &lines) {
    // Like the request blocks: a log that cannot be written stops nothing.
    (void)AppendExchangeLog(ComposeScenarioBlock(lines));
}

void Load(const std::optional<platform::TFileStamp> &stamp) REQUIRES(g_scenarioLock) {
    g_scenario = TLoadedScenario{};
    g_scenario.Stamp = stamp;
    g_scenarioPresent.store(stamp.has_value(), std::memory_order_release);
    if (!stamp) return;
    std::string contents;
    platform::TFileStatus read = platform::ReadRegularFile(ScenarioPath(), contents, kLargestScenarioFile);
    if (read.Outcome == platform::TFileStatus::Kind::TooLarge) {
        AppendBlock({std::string(kScenarioFileName) + " is larger than " + std::to_string(kLargestScenarioFile) +
                     " bytes and was not read: no rule applies"});
        return;
    }
    // A file that cannot be read counts as absent until it changes.
    if (!read.Ok()) return;
    TScenarioRules parsed = ParseScenarioRules(contents);
    g_scenario.Rules = std::move(parsed.Rules);
    g_scenario.Counts.resize(g_scenario.Rules.size());
    if (parsed.Problems.empty()) return;
    std::vector<std::string> lines;
    for (const TScenarioProblem &problem : parsed.Problems) {
        if (lines.size() == kProblemsReported) {
            lines.push_back("and " + std::to_string(parsed.Problems.size() - kProblemsReported) +
                            " more malformed lines, skipped");
            break;
        }
        lines.push_back("line " + std::to_string(problem.Line) + " skipped: " + problem.Reason);
    }
    AppendBlock(lines);
}

bool Selects(const TScenarioRule &rule, const TScenarioCall &call) {
    if (rule.Export != TScenarioExport::Any && rule.Export != call.Export) return false;
    if (rule.DocType && rule.DocType != call.DocType) return false;
    if (rule.ReportType && rule.ReportType != call.ReportType) return false;
    return true;
}

}  // namespace

bool ScenarioMayApply() {
    return g_scenarioPresent.load(std::memory_order_acquire) ||
           platform::HostFileStampOf(kScenarioFileName).has_value();
}

TScenarioVerdict ConsultScenario(const TScenarioCall &call, bool faultFileWins) {
    TScenarioVerdict verdict;
    std::optional<platform::TFileStamp> stamp;
    if (!g_scenarioPresent.load(std::memory_order_acquire)) {
        // The one status check a call makes when there is no scenario.
        stamp = platform::HostFileStampOf(kScenarioFileName);
        if (!stamp) return verdict;
    }

    std::vector<std::string> applied;
    {
        platform::Hold<platform::PlainLock> hold(g_scenarioLock);
        // Once a scenario is loaded the file's status is taken under the
        // lock, so that two calls racing with a change of the file load it
        // once, not once each; the status taken above serves the first load.
        if (!stamp || g_scenario.Stamp) stamp = platform::HostFileStampOf(kScenarioFileName);
        if (stamp != g_scenario.Stamp) Load(stamp);
        for (size_t i = 0; i < g_scenario.Rules.size(); ++i) {
            const TScenarioRule &rule = g_scenario.Rules[i];
            if (!Selects(rule, call)) continue;
            uint64_t count = ++g_scenario.Counts[i][call.DeviceNumber];
            bool applies = rule.Occurrence.Selects(count) && (rule.Fail ? !verdict.Fail && !faultFileWins : !verdict.DelayMs);
            NoteRuleCount(rule.Line, count, applies);
            if (!applies) continue;
            if (rule.Fail) verdict.Fail = rule.Fail;
            if (rule.DelayMs) verdict.DelayMs = rule.DelayMs;
            applied.push_back("line " + std::to_string(rule.Line) + " (" +
                              std::string(ScenarioExportWord(call.Export)) + " #" + std::to_string(count) +
                              " on device " + std::to_string(call.DeviceNumber) + "): " + DescribeScenarioEffect(rule));
        }
    }
    if (!applied.empty()) verdict.LogBlock = ComposeScenarioBlock(applied);
    return verdict;
}

std::string ComposeScenarioBlock(const std::vector<std::string> &lines) {
    std::string block = ComposeExchangeLogHeading("Scenario");
    for (const std::string &line : lines) {
        block.append(line);
        block.append("\r\n");
    }
    block.append("\r\n");
    return block;
}

}  // namespace vadrel
