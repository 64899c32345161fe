#include "panel/log_follower.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "host_directory/host_directory.h"
#include "output/json_text.h"
#include "panel/driver_state.h"
#include "panel/panel_api.h"
#include "panel/process_probe.h"
#include "panel/tape_pages.h"
#include "platform/platform.h"

namespace vadrel::console {
namespace {

using Clock = std::chrono::steady_clock;

// The newest entries of a look keep their blocks' text up to this; older
// ones keep their places and are read again when they are shown.
constexpr uint64_t kFreshBytes = uint64_t{2} << 20;
// A look that has more to read goes on for up to this long.
constexpr auto kLookTime = std::chrono::milliseconds(200);
// The newest slips of a log being counted are looked for in its last bytes, up to this.
constexpr uint64_t kTailBytes = uint64_t{64} << 20;

std::string StateText(const std::optional<TapeFileState> &state) {
    return state ? FileStampText(state) : std::string("-");
}

// Everything the view shows that can change on disk, cheaply: the states of
// the driver's four files and the directory's access.
std::string FilesKey(const std::string &directory, const DirectoryAccess &access) {
    std::string key = access.readable ? "r" : "-";
    key += access.writable ? "w" : "-";
    for (const char *name :
         {kExchangeLogFileName, kCountersFileName, kFaultFileName, kScenarioFileName, kJournalFileName}) {
        key += '|';
        key += StateText(ProbeTapeFile(directory + name));
    }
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

uint64_t HeldBytes(const JoinedEntry &entry) { return entry.block ? entry.block->text.size() : 0; }

}  // namespace

void LogFollower::Fresh::Add(uint64_t number, JoinedEntry &&entry) {
    // Numbers that do not go on mean the tape started again (a recount).
    if (number != 0 && !entries.empty() && number <= entries.back().first) Clear();
    bytes += HeldBytes(entry);
    entries.emplace_back(number, std::move(entry));
    // Only the newest are kept: a log read from the top is never held
    // whole, and older slips are read on demand.
    while (entries.size() > kShelfSlips) {
        bytes -= HeldBytes(entries.front().second);
        entries.pop_front();
        if (stripped > 0) --stripped;
    }
    // And only the newest keep their text.
    for (; bytes > kFreshBytes && stripped < entries.size() - 1; ++stripped) {
        std::optional<TapeBlock> &block = entries[stripped].second.block;
        if (!block) continue;
        bytes -= block->text.size();
        std::string().swap(block->text);
    }
}

LogFollower::LogFollower(const PanelApi &api, FollowerSink &sink) : LogFollower(api, sink, Options{}) {}

LogFollower::LogFollower(const PanelApi &api, FollowerSink &sink, Options options)
        : api_(api), sink_(sink), options_(options) {
    for (size_t id = 0; id < api.HostCount(); ++id) {
        const PanelHost &host = api.Host(id);
        Followed followed;
        followed.index = sink.Index(id);
        if (!followed.index) followed.index = std::make_shared<TapeIndex>(LocateTape(host.directory, host.directory));
        hosts_.push_back(std::move(followed));
    }
}

LogFollower::~LogFollower() { Stop(); }

void LogFollower::Start() {
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
    counter_ = std::thread([this] { Count(); });
}

void LogFollower::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (counter_.joinable()) counter_.join();
}

void LogFollower::Run() {
    // The XML parser underneath may need the platform's component services.
    platform::ComponentScope components;
    while (!stop_) {
        PollOnce();
        for (unsigned slept = 0; slept < kFollowMilliseconds && !stop_; slept += 20) platform::SleepMilliseconds(20);
    }
}

void LogFollower::Count() {
    platform::ComponentScope components;
    // The indexes and their flags only: the hosts are the follower thread's.
    std::vector<std::pair<std::shared_ptr<TapeIndex>, std::shared_ptr<std::atomic<bool>>>> logs;
    for (const Followed &host : hosts_) logs.emplace_back(host.index, host.counting);
    while (!stop_) {
        bool busy = false;
        for (auto &[index, counting] : logs) {
            if (stop_ || !counting->load() || index->Status().counted) continue;
            // Nothing read here may end the server: the next slice tries again.
            try {
                index->Extend(options_.countSlice, nullptr, nullptr);
            } catch (const std::exception &) {
            }
            busy = true;
        }
        if (!busy) platform::SleepMilliseconds(20);
    }
}

void LogFollower::CountAll() {
    for (Followed &host : hosts_) {
        while (host.counting->load() && !host.index->Status().counted)
            host.index->Extend(options_.countSlice, nullptr, nullptr);
    }
}

void LogFollower::PollOnce() {
    // The first look shares its time among the hosts.
    unsigned firstLook = options_.firstLookMilliseconds / static_cast<unsigned>(std::max<size_t>(hosts_.size(), 1));
    for (size_t id = 0; id < hosts_.size() && !stop_; ++id) {
        // Nothing read from a host's files may end the server: a failure
        // (out of memory) skips this look at the host, and the next one tries again.
        try {
            PollHost(id, hosts_[id], firstLook);
        } catch (const std::exception &) {
            hosts_[id].fresh.Clear();
        }
        try {
            PollView(id, hosts_[id]);
        } catch (const std::exception &) {
        }
    }
}

void LogFollower::PollHost(size_t id, Followed &host, unsigned firstLookMilliseconds) {
    switch (host.phase) {
    case Phase::Start:
        return StartHost(id, host, firstLookMilliseconds);
    case Phase::Counting:
        if (host.index->Status().counted) return ShowNumbered(id, host);
        return FollowTail(id, host);
    case Phase::Live:
        return FollowIndex(id, host);
    }
}

void LogFollower::StartHost(size_t id, Followed &host, unsigned milliseconds) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    std::optional<TapeFileState> log = ProbeTapeFile(host.index->Location().logPath);
    bool done = false;
    if (!log || log->size <= options_.firstLookBytes) {
        do {
            done = host.index->Extend(
                options_.countSlice,
                [&](uint64_t number, JoinedEntry &&entry) { host.fresh.Add(number, std::move(entry)); },
                [&](const std::string &message) {
                    Flush(id, host, true);
                    sink_.Note(id, message);
                });
        } while (!done && !stop_ && Clock::now() < deadline);
    }
    if (done) {
        host.index->KeepText();
        host.phase = Phase::Live;
        Flush(id, host, true);
        return;
    }
    // Too long to count in this look: counted in the background, while the
    // log's end is shown without numbers.
    host.fresh.Clear();
    host.phase = Phase::Counting;
    host.counting->store(true);
    sink_.Counting(id);
    TapeStart start = FindTailStart(host.index->Location(), kTailSlips, kTailBytes);
    host.tail = std::make_unique<TapeSource>(host.index->Location());
    host.tail->StartAt(start.log, start.journal);
    FollowTail(id, host);
}

void LogFollower::FollowTail(size_t id, Followed &host) {
    host.tail->PollPlaced([&](JoinedEntry &&entry) { host.fresh.Add(0, std::move(entry)); },
                          [&](const std::string &message) {
                              Flush(id, host, false);
                              sink_.Note(id, message);
                          },
                          kLookBytes);
    Flush(id, host, false);
}

void LogFollower::ShowNumbered(size_t id, Followed &host) {
    host.tail.reset();
    host.fresh.Clear();
    host.index->KeepText();
    host.phase = Phase::Live;
    // The newest slips again, numbered, newest first until the shelf is full.
    const IndexStatus status = host.index->Status();
    std::vector<FollowedSlip> slips;
    size_t bytes = 0;
    ReadEntries(*host.index, 1, status.count, true, [&](uint64_t number, TapeEntry &&entry) {
        PageSlip page = SlipForPage(number, std::move(entry));
        if (!slips.empty() && bytes + page.html.size() > kShelfBytes) return false;
        bytes += page.html.size();
        slips.push_back({page.number, std::move(page.html), page.cut});
        return slips.size() < kShelfSlips;
    });
    std::reverse(slips.begin(), slips.end());
    uint64_t count = status.count;
    sink_.Numbered(id, "the log is counted: " + Thousands(count) + (count == 1 ? " slip" : " slips") +
                           ", each shown with its number from here on");
    sink_.Slips(id, std::move(slips));
}

void LogFollower::FollowIndex(size_t id, Followed &host) {
    const Clock::time_point deadline = Clock::now() + kLookTime;
    bool done = false;
    do {
        done = host.index->Extend(
            kLookBytes, [&](uint64_t number, JoinedEntry &&entry) { host.fresh.Add(number, std::move(entry)); },
            [&](const std::string &message) {
                // Every note goes with a tape that starts again (or has not started).
                Flush(id, host, true);
                sink_.Note(id, message);
            });
    } while (!done && !stop_ && Clock::now() < deadline);
    // A log that grew by more than a look reads goes on at the next look;
    // only its newest slips are shown.
    if (done) Flush(id, host, true);
}

void LogFollower::Flush(size_t id, Followed &host, bool numbered) {
    if (host.fresh.entries.empty()) return;
    std::vector<FollowedSlip> slips;
    size_t bytes = 0;
    for (auto it = host.fresh.entries.rbegin(); it != host.fresh.entries.rend(); ++it) {
        // Out of the list: its text goes with it, once shown.
        JoinedEntry joined = std::move(it->second);
        TapeEntry entry =
            numbered ? host.index->Understand(std::move(joined)) : host.tail->Understand(std::move(joined));
        PageSlip page = SlipForPage(numbered ? it->first : 0, std::move(entry));
        if (!slips.empty() && bytes + page.html.size() > kShelfBytes) break;
        bytes += page.html.size();
        slips.push_back({page.number, std::move(page.html), page.cut});
    }
    host.fresh.Clear();
    std::reverse(slips.begin(), slips.end());
    sink_.Slips(id, std::move(slips));
}

void LogFollower::PollView(size_t id, Followed &host) {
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
