/*
 * Works out what the driver holds now by walking its call journal from the newest line back, and
 * shapes the answer as JSON. ReadDriverState passes over most lines after a cheap text search and
 * parses only those that can change the answer. It collects rule counts and device changes per
 * process until it meets a registration that read the fault, and that line's process becomes the
 * state. From there the walk goes on only for rule counts, as far back as the scenario file's last
 * change. The time helpers put file times into the journal's own form, so that the two compare as
 * text.
 */
#include "panel/driver_state.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "panel/journal_tail.h"
#include "tape/tape_os.h"

namespace vadrel::console {
namespace {

// One process's calls, seen from the newest back.
struct ProcessSeen {
    // The walk meets newer calls first, so the first entry stored for a device stands and older
    // ones must not overwrite it.
    std::map<int64_t, bool> devices;  // the newest registration or release of each device: registered?
    std::string lastSeen;
};

Json TextOrNull(const std::string &text) { return text.empty() ? Json(nullptr) : Json(text); }

// Most lines are calls that neither register, release nor count a rule: one
// matters only as its process's newest call, so these are told apart by a
// search and only a process's newest one is parsed.
bool MayTell(std::string_view text) {
    // Matched byte for byte, with no space after the colon, so this depends on the journal's
    // compact JSON.
    return text.find("\"export\":\"VadrelInit\"") != std::string_view::npos ||
           text.find("\"export\":\"VadrelDone\"") != std::string_view::npos ||
           text.find("\"scenario\":") != std::string_view::npos;
}

std::optional<int64_t> PidOf(std::string_view text) {
    // Takes the first "pid" key in the line without parsing it. Stopping at 18 digits keeps the
    // number within int64_t; a null, a sign or a space right after the colon gives nothing.
    constexpr std::string_view kKey = "\"pid\":";
    size_t at = text.find(kKey);
    if (at == std::string_view::npos) return std::nullopt;
    at += kKey.size();
    int64_t pid = 0;
    size_t digits = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 18; ++at, ++digits)
        pid = pid * 10 + (text[at] - '0');
    if (digits == 0) return std::nullopt;
    return pid;
}

// The driver writes the time first; "" when a line does not begin so.
std::string_view TimeOf(std::string_view text) {
    // The result points into the line, so it must not be kept after the walk moves on.
    constexpr std::string_view kStart = "{\"time\":\"";
    if (text.substr(0, kStart.size()) != kStart) return {};
    size_t end = text.find('"', kStart.size());
    return end == std::string_view::npos ? std::string_view() : text.substr(kStart.size(), end - kStart.size());
}

}  // namespace

DriverState ReadDriverState(const std::string &journalPath, const std::string &rulesSince, uint64_t bound,
                            std::optional<bool> (*running)(int64_t pid, int64_t seenUnixSeconds)) {
    DriverState state;
    std::optional<TapeFileState> file = ProbeTapeFile(journalPath);
    state.journal = file.has_value();
    if (!file) return state;
    std::map<int64_t, ProcessSeen> processes;
    bool found = false;
    bool stopped = WalkJournalBackwards(journalPath, bound, [&](std::string_view text) {
        if (!MayTell(text)) {
            std::optional<int64_t> pid = PidOf(text);
            std::string_view time = TimeOf(text);
            // A line may be skipped only if its process's newest call is already noted, or the
            // registration is found, and if its time can be read, because the time decides whether
            // the walk goes on. Otherwise it is parsed in full.
            if (pid && !time.empty() && (found || processes.count(*pid) != 0))
                return !found || (!rulesSince.empty() && time >= rulesSince);
        }
        std::optional<JournalCall> call = ParseJournalLine(text);
        if (!call) return true;
        // Lines before the scenario's change counted rules of an older file.
        const bool afterChange = !rulesSince.empty() && call->time >= rulesSince;
        // Both times have the same fixed-width UTC form, so text order is time order.
        if (afterChange) {
            for (const JournalRule &rule : call->scenario) {
                // The first sight of a rule is its newest count and stays; older lines can only
                // turn fired on. Counts met as 3, then 2 with fired, then 1 end as count 3, fired
                // true.
                auto [progress, fresh] = state.rules.try_emplace(rule.line);
                if (fresh) progress->second.count = rule.count;
                progress->second.fired = progress->second.fired || rule.fired;
            }
        }
        if (!found && call->pid) {
            ProcessSeen &seen = processes[*call->pid];
            if (seen.lastSeen.empty()) seen.lastSeen = call->last.empty() ? call->time : call->last;
            const bool init = call->exportName == "VadrelInit";
            // A refused registration changes nothing the driver holds.
            if (call->device && ((init && call->result == 0) || call->exportName == "VadrelDone"))
                seen.devices.try_emplace(*call->device, init);
            // The result is not tested here: a refused registration that read the fault also ends
            // the search, but adds no device.
            if (init && call->faultRead) {
                found = true;
                state.pid = call->pid;
                state.since = call->time;
                state.faultRead = call->faultRead;
                for (const auto &[device, registered] : seen.devices)
                    if (registered) state.devices.insert(device);
                state.lastSeen = seen.lastSeen;
            }
        }
        // Once the registration is found only rules are left to gather, and the first line older
        // than the change ends that.
        return !found || afterChange;
    });
    // Finding no registration is an answer only when the walk could reach the journal's beginning;
    // a journal larger than the bound leaves this false.
    state.known = found || (!stopped && file->size <= bound);
    if (state.pid) {
        // The time goes with the pid so that a later process given the same number is not taken
        // for this one. An unreadable time leaves running empty, which Registered() does not count
        // as stopped.
        std::optional<int64_t> seen = JournalTimeSeconds(state.since);
        state.running = seen ? running(*state.pid, *seen) : std::nullopt;
    }
    return state;
}

std::optional<int64_t> JournalTimeSeconds(const std::string &time) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (std::sscanf(time.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &year, &month, &day, &hour, &minute, &second) != 6)
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    // Days since 1970-01-01 in the proleptic Gregorian calendar.
    const int y = year - (month <= 2 ? 1 : 0);
    // The year starts in March here, which puts the leap day last. For 2026-12-18: era 5, year of
    // era 26, day of year 292, day of era 9788, so 20805 days.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yearOfEra = y - era * 400;
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const int64_t days = static_cast<int64_t>(era) * 146097 + dayOfEra - 719468;
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

std::string JournalTimeOfFile(const std::string &path) {
    // A file that cannot be read gives "", and ReadDriverState then counts no rule.
    std::error_code error;
    auto written = std::filesystem::last_write_time(std::filesystem::path(path), error);
    if (error) return {};
    const int64_t micros = std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::file_clock::to_sys(written).time_since_epoch())
                               .count();
    std::time_t seconds = static_cast<std::time_t>(micros / 1'000'000);
    std::tm utc{};
#ifdef _WIN32
    if (gmtime_s(&utc, &seconds) != 0) return {};
#else
    if (!gmtime_r(&seconds, &utc)) return {};
#endif
    char text[40];
    size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    // Six digits with leading zeros keep the text comparable: 12044 microseconds become
    // ".012044Z".
    std::snprintf(text + length, sizeof text - length, ".%06lldZ", static_cast<long long>(micros % 1'000'000));
    return text;
}

Json DriverStateView(const DriverState &state) {
    Json devices = Json::array();
    for (int64_t device : state.devices) devices.push_back(device);
    Json view = {{"journal", state.journal}, {"known", state.known}, {"registered", state.Registered()}};
    view["since"] = TextOrNull(state.since);
    view["pid"] = state.pid ? Json(*state.pid) : Json(nullptr);
    view["running"] = state.running ? Json(*state.running) : Json(nullptr);
    view["lastSeen"] = TextOrNull(state.lastSeen);
    view["devices"] = devices;
    // A null faultRead means no such registration was found; an object with set false means the
    // driver read the fault and none was set.
    if (state.faultRead) {
        const JournalFaultRead &fault = *state.faultRead;
        view["faultRead"] = {{"set", fault.set},
                             {"code", fault.set ? Json(fault.code) : Json(nullptr)},
                             {"message", fault.message}};
    } else {
        view["faultRead"] = nullptr;
    }
    return view;
}

Json RuleProgressView(const DriverState &state) {
    Json rules = Json::array();
    for (const auto &[line, progress] : state.rules)
        rules.push_back({{"line", line}, {"count", progress.count}, {"fired", progress.fired}});
    return rules;
}

}  // namespace vadrel::console
