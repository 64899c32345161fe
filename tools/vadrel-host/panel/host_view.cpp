/*
 * Gathers what the panel shows of one host from the files in its directory and shapes it as JSON.
 * HostView reads the counters and the journal, then adds the fault, the scenario and the file
 * sizes. The driver's state is read once and used for both the rule progress and the driver's own
 * view, so these two agree. The other files are read one after another without a lock, so a write
 * in between may show in one part and not in another. Text from the files is turned from the ANSI
 * code page into UTF-8 on its way into the JSON.
 */
#include "panel/host_view.h"

#include <chrono>
#include <ctime>
#include <filesystem>

#include "diagnostics/injected_fault.h"
#include "driver/result_codes.h"
#include "host_directory/host_directory.h"
#include "operations/scenario_file.h"
#include "panel/driver_state.h"
#include "panel/journal_tail.h"
#include "panel/process_probe.h"
#include "platform/platform.h"
#include "tape/tape_panel.h"

namespace vadrel::console {
namespace {

Json FileSize(const std::string &path) {
    // An empty file gives 0 and one that cannot be probed gives null, so the two stay apart.
    std::optional<TapeFileState> state = ProbeTapeFile(path);
    return state ? Json(state->size) : Json(nullptr);
}

// "2026-12-15T22:31:05Z", or null without a log.
Json LastBlockTime(const std::string &logPath) {
    // With an error code passed, a log that vanishes between the two calls gives null instead of
    // an exception.
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::path(logPath), error)) return nullptr;
    auto written = std::filesystem::last_write_time(std::filesystem::path(logPath), error);
    if (error) return nullptr;
    auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(written).time_since_epoch())
            .count();
    std::time_t time = static_cast<std::time_t>(seconds);
    std::tm utc{};
#ifdef _WIN32
    if (gmtime_s(&utc, &time) != 0) return nullptr;
#else
    if (!gmtime_r(&time, &utc)) return nullptr;
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(text);
}

Json CountersView(const TapePanel &panel) {
    Json devices = Json::array();
    for (const PanelDevice &device : panel.devices) {
        // A device without counters stays in the list with valid false and no number fields, so a
        // reader must look at valid first.
        if (!device.counters) {
            devices.push_back({{"device", device.device}, {"valid", false}});
            continue;
        }
        const TDeviceCounters &c = *device.counters;
        devices.push_back({{"device", device.device},
                           {"valid", true},
                           {"shiftNumber", c.LastShiftNum},
                           {"shiftOpen", device.ShiftOpen()},
                           {"lastDocNum", c.LastDocNum},
                           {"lastReceiptNum", c.LastReceiptNum},
                           {"sales", c.SaledValue},
                           {"cash", c.CashRegValue}});
    }
    return devices;
}

// The fault as the driver reads it: the first line, and no more of it.
Json FaultView(const std::string &directory) {
    std::string line;
    // When the line cannot be read the answer has the same keys as otherwise, with set false.
    if (!platform::ReadFirstLine(directory + kFaultFileName, line, kLongestFaultLine).Ok())
        return {{"set", false}, {"code", nullptr}, {"message", ""}, {"line", ""}};
    // The parser gets the line as it was read; its ending comes off only afterwards, for display.
    TInjectedFault fault = ParseInjectedFault(line);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    Json view = {{"set", fault.IsSet()}};
    view["code"] = fault.IsSet() ? Json(fault.FaultCode) : Json(nullptr);
    view["message"] = platform::AnsiToUtf8(fault.FaultMessage);
    view["line"] = platform::AnsiToUtf8(line);
    return view;
}

Json ScenarioView(const std::string &directory, const DriverState &driver) {
    ScenarioOnDisk scenario = ReadScenarioFile(directory);
    Json errors = Json::array();
    if (scenario.tooLarge) {
        errors.push_back({{"line", 0},
                          {"reason", "the file is larger than " + std::to_string(kLargestScenarioFile) +
                                         " bytes: the driver does not read it"}});
    } else if (scenario.present) {
        errors = ScenarioErrorsView(ParseScenarioRules(scenario.text).Problems);
    }
    return {{"present", scenario.present},
            {"text", platform::AnsiToUtf8(scenario.text)},
            {"stamp", scenario.stamp},
            {"errors", errors},
            {"rules", RuleProgressView(driver)}};
}

}  // namespace

std::string FileStampText(const std::optional<TapeFileState> &state) {
    if (!state) return {};
    // The dashes keep the numbers apart: without them size 12 with time 3 would read like size 1
    // with time 23. A file that is not there has the empty stamp.
    return std::to_string(state->size) + "-" + std::to_string(state->modified) + "-" + std::to_string(state->id);
}

ScenarioOnDisk ReadScenarioFile(const std::string &directory) {
    const std::string path = directory + kScenarioFileName;
    ScenarioOnDisk scenario;
    // The stamp is taken on both sides of the read: a file that changed
    // while it was read is read again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::optional<TapeFileState> before = ProbeTapeFile(path);
        // Each try starts blank, so nothing of an earlier, unsettled read is carried over.
        scenario = {};
        if (!before) return scenario;
        platform::TFileStatus read = platform::ReadRegularFile(path, scenario.text, kLargestScenarioFile);
        // The file went away after the probe. If this happens on the last try, the answer is that
        // no scenario is present.
        if (read.Outcome == platform::TFileStatus::Kind::Missing) continue;
        scenario.present = true;
        scenario.tooLarge = read.Outcome == platform::TFileStatus::Kind::TooLarge;
        // A file that is there but too large or unreadable stays present, with empty text.
        if (!read.Ok()) scenario.text.clear();
        scenario.stamp = FileStampText(before);
        // After three unsettled tries the last text is returned with the stamp from before its
        // read, which then differs from the stamp of the changed file.
        if (ProbeTapeFile(path) == before) break;
    }
    return scenario;
}

Json HostView(const PanelHost &host, const DirectoryAccess &access) {
    const std::string &directory = host.directory;
    TapePanel panel = ReadPanel(host.name, directory);
    // Rules count from the driver's load of the file, which is at its first
    // call after the file changed.
    DriverState driver = ReadDriverState(directory + kJournalFileName,
                                         JournalTimeOfFile(directory + kScenarioFileName), kJournalTailBound,
                                         &ProcessRunning);
    // These sizes are probed anew, after the journal was read, and may be newer than the views
    // built from the same files.
    Json files = {{"log", FileSize(directory + kExchangeLogFileName)},
                  {"counters", FileSize(directory + kCountersFileName)},
                  {"fault", FileSize(directory + kFaultFileName)},
                  {"scenario", FileSize(directory + kScenarioFileName)}};
    Json status = {{"readable", access.readable},
                   {"writable", access.writable},
                   {"files", files},
                   {"lastBlock", LastBlockTime(directory + kExchangeLogFileName)}};
    return {{"id", host.id},
            {"name", host.name},
            {"directory", directory},
            {"status", status},
            {"counters", CountersView(panel)},
            {"fault", FaultView(directory)},
            {"scenario", ScenarioView(directory, driver)},
            {"driver", DriverStateView(driver)}};
}

Json ResultCodesView() {
    Json codes = Json::array();
    // The codes keep the order in which KnownResultCodes gives them.
    for (int32_t code : KnownResultCodes()) codes.push_back({{"code", code}, {"text", ResultCodeMeaning(code)}});
    return codes;
}

Json ScenarioErrorsView(const std::vector<TScenarioProblem> &problems) {
    Json errors = Json::array();
    for (const TScenarioProblem &problem : problems) {
        // An empty list means the rules were parsed without a problem; the problems keep the
        // parser's order.
        errors.push_back({{"line", problem.Line}, {"reason", platform::AnsiToUtf8(problem.Reason)}});
    }
    return errors;
}

}  // namespace vadrel::console
