// Follows every host's exchange log with the tape's own follower, on a
// thread of its own, and reports what it sees: the slips of new blocks
// (rendered by the tape's own HTML renderer), notes when a log is deleted,
// truncated or replaced (the host's tape starts again at number 1), and the
// host's view whenever its files change.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tape/tape_source.h"

namespace vadrel::console {

class PanelApi;

struct FollowedSlip {
    uint64_t number = 0;  // counts the host's tape from 1 since it (re)started
    std::string html;
    std::string json;  // the `tape --json` object, on one line
};

// Called on the follower's thread.
class FollowerSink {
public:
    virtual ~FollowerSink() = default;
    // New slips of one host, oldest first; at most the newest kShelfSlips of them.
    virtual void Slips(size_t host, std::vector<FollowedSlip> slips) = 0;
    virtual void Note(size_t host, std::string message) = 0;
    // The host's view (HostJson) after a change.
    virtual void Panel(size_t host, std::string json) = 0;
};

// The page holds this many slips a host; older ones are read on demand.
inline constexpr size_t kShelfSlips = 1000;
// How often the logs and the driver's files are looked at.
inline constexpr unsigned kFollowMilliseconds = 100;

class LogFollower {
public:
    LogFollower(const PanelApi &api, FollowerSink &sink);
    ~LogFollower();
    LogFollower(const LogFollower &) = delete;
    LogFollower &operator=(const LogFollower &) = delete;

    void Start();
    void Stop();

    // One look at every host: what the thread does every kFollowMilliseconds.
    void PollOnce();

private:
    struct Followed {
        TapeSource source;
        uint64_t number = 0;
        std::string filesKey;  // the files' states when the view was last made
        std::string viewJson;  // the view last reported
        // The process the view says has devices registered: its end changes
        // the view though no file changes.
        std::optional<std::pair<int64_t, int64_t>> registeredPid;  // and when it registered
    };
    void Run();
    void PollHost(size_t id, Followed &host);

    const PanelApi &api_;
    FollowerSink &sink_;
    std::vector<Followed> hosts_;  // touched by the follower's thread only (or by PollOnce before Start)
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace vadrel::console
