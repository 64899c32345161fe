#include "panel/log_follower.h"

#include <deque>
#include <exception>

#include "host_directory/host_directory.h"
#include "output/json_text.h"
#include "panel/driver_state.h"
#include "panel/panel_api.h"
#include "panel/process_probe.h"
#include "platform/platform.h"
#include "tape/tape_sink.h"

namespace vadrel::console {
namespace {

std::string StateText(const std::optional<TapeFileState> &state) {
    return state ? FileStampText(state) : std::string("-");
}

// Everything the view shows that can change on disk, cheaply: the states of
// the driver's four files and the directory's access.
std::string FilesKey(const std::string &directory, const DirectoryAccess &access) {
    std::string key = access.readable ? "r" : "-";
    key += access.writable ? "w" : "-";
    for (const char *name : {kExchangeLogFileName, kCountersFileName, kFaultFileName, kScenarioFileName, kJournalFileName})
        key += "|" + StateText(ProbeTapeFile(directory + name));
    return key;
}

// The process holding registered devices and when it registered (UNIX
// seconds), from a host's view.
std::optional<std::pair<int64_t, int64_t>> RegisteredPid(const std::string &view) {
    Json parsed = Json::parse(view, nullptr, false);
    if (!parsed.is_object() || !parsed.contains("driver")) return std::nullopt;
    const Json &driver = parsed["driver"];
    if (!driver.value("registered", false) || !driver.contains("pid") || !driver["pid"].is_number_integer())
        return std::nullopt;
    std::optional<int64_t> since = driver.contains("since") && driver["since"].is_string()
                                       ? JournalTimeSeconds(driver["since"].get<std::string>())
                                       : std::nullopt;
    if (!since) return std::nullopt;
    return std::make_pair(driver["pid"].get<int64_t>(), *since);
}

}  // namespace

LogFollower::LogFollower(const PanelApi &api, FollowerSink &sink) : api_(api), sink_(sink) {
    for (size_t id = 0; id < api.HostCount(); ++id) {
        const PanelHost &host = api.Host(id);
        hosts_.push_back({TapeSource(LocateTape(host.directory, host.directory)), 0, {}, {}, {}});
    }
}

LogFollower::~LogFollower() { Stop(); }

void LogFollower::Start() {
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
}

void LogFollower::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void LogFollower::Run() {
    // The XML parser underneath may need the platform's component services.
    platform::ComponentScope components;
    while (!stop_) {
        PollOnce();
        for (unsigned slept = 0; slept < kFollowMilliseconds && !stop_; slept += 20) platform::SleepMilliseconds(20);
    }
}

void LogFollower::PollOnce() {
    for (size_t id = 0; id < hosts_.size() && !stop_; ++id) {
        // Nothing read from a host's files may end the server: a failure
        // (out of memory) skips this look at the host, and the next one tries again.
        try {
            PollHost(id, hosts_[id]);
        } catch (const std::exception &) {
        }
    }
}

void LogFollower::PollHost(size_t id, Followed &host) {
    // Only the newest kShelfSlips of one look are kept: a log read from the
    // top at start is never held whole, and older slips are read on demand.
    std::deque<std::pair<uint64_t, TapeEntry>> fresh;
    auto flush = [&] {
        if (fresh.empty()) return;
        std::vector<FollowedSlip> slips;
        slips.reserve(fresh.size());
        for (auto &[number, entry] : fresh) slips.push_back({number, TapeEntryHtml(number, entry), JsonLine(TapeEntryJson(number, entry))});
        fresh.clear();
        sink_.Slips(id, std::move(slips));
    };
    host.source.Poll(
        [&](TapeEntry &&entry) {
            fresh.emplace_back(++host.number, std::move(entry));
            if (fresh.size() > kShelfSlips) fresh.pop_front();
        },
        [&](const std::string &message) {
            // Every note goes with a tape that starts again (or has not started).
            flush();
            host.number = 0;
            sink_.Note(id, message);
        });
    flush();

    const PanelHost &place = api_.Host(id);
    std::string key = FilesKey(place.directory, api_.Access(id));
    if (host.registeredPid)
        key += ProcessRunning(host.registeredPid->first, host.registeredPid->second) == false ? "|ended" : "|running";
    if (key == host.filesKey) return;
    host.filesKey = key;
    std::string view = api_.HostJson(id);
    if (view == host.viewJson) return;
    host.viewJson = view;
    host.registeredPid = RegisteredPid(view);
    sink_.Panel(id, std::move(view));
}

}  // namespace vadrel::console
