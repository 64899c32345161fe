// Follows every host's exchange log through the host's index (tape_index.h)
// and reports what it sees: the slips of new blocks (rendered by the tape's
// own HTML renderer, cut to a size), notes when a log is deleted, truncated,
// replaced or rewritten (the host's tape starts again at number 1), and the
// host's view whenever its files change.
//
// The first look reads each log from the top to number its slips. A log too
// long for that look is counted on a thread of its own, in the background;
// meanwhile its newest slips are read from the log's end and shown without
// numbers, and new ones follow as they come. Once the count is known, a note
// says so and the newest slips come again, numbered; from then on every slip
// has its number as it comes.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tape/tape_index.h"

namespace vadrel::console {

class PanelApi;

struct FollowedSlip {
    uint64_t number = 0;  // counts the host's tape from 1 since it (re)started; 0 while it is being counted
    std::string html;     // at most kSlipHtmlLimit
    bool cut = false;     // the HTML leaves some of the slip out
};

// Called on the follower's thread.
class FollowerSink {
public:
    virtual ~FollowerSink() = default;
    // New slips of one host, oldest first; at most the newest kShelfSlips
    // of them, no more than kShelfBytes.
    virtual void Slips(size_t host, std::vector<FollowedSlip> slips) = 0;
    virtual void Note(size_t host, std::string message) = 0;
    // The host's view (HostJson) after a change.
    virtual void Panel(size_t host, std::string json) = 0;
    // The host's log is too long to count at once: until Numbered, its
    // slips come without numbers.
    virtual void Counting(size_t) {}
    // The count is known: the host's slips so far are shown again,
    // numbered (Slips follows), as after a note.
    virtual void Numbered(size_t host, std::string message) { Note(host, std::move(message)); }
    // The host's index, when the sink keeps it (the pages read through it);
    // otherwise the follower makes its own.
    virtual std::shared_ptr<TapeIndex> Index(size_t) { return nullptr; }
};

// The page holds this many slips a host; older ones are read on demand.
inline constexpr size_t kShelfSlips = 1000;
// And no more than this of their HTML.
inline constexpr size_t kShelfBytes = size_t{4} << 20;
// How often the logs and the driver's files are looked at.
inline constexpr unsigned kFollowMilliseconds = 100;
// How long the first look may count the logs before the longer ones are
// counted in the background; a log larger than kFirstLookBytes is counted
// there from the start.
inline constexpr unsigned kFirstLookMilliseconds = 150;
inline constexpr uint64_t kFirstLookBytes = uint64_t{16} << 20;
// While a log is counted, its newest slips up to this many are shown.
inline constexpr size_t kTailSlips = 100;
// How much of a log one look reads at most (a log that grew more goes on
// at the next look, at once).
inline constexpr uint64_t kLookBytes = uint64_t{32} << 20;

class LogFollower {
public:
    struct Options {
        unsigned firstLookMilliseconds = kFirstLookMilliseconds;
        uint64_t firstLookBytes = kFirstLookBytes;
        uint64_t countSlice = uint64_t{8} << 20;  // the counting thread reads this much of a log at a time
    };
    LogFollower(const PanelApi &api, FollowerSink &sink);
    LogFollower(const PanelApi &api, FollowerSink &sink, Options options);
    ~LogFollower();
    LogFollower(const LogFollower &) = delete;
    LogFollower &operator=(const LogFollower &) = delete;

    void Start();
    void Stop();

    // One look at every host: what the thread does every kFollowMilliseconds.
    void PollOnce();
    // Counts the logs that are being counted, to their ends: what the
    // counting thread does meanwhile (for tests).
    void CountAll();

    const std::shared_ptr<TapeIndex> &Index(size_t host) const { return hosts_[host].index; }

private:
    enum class Phase { Start, Counting, Live };
    // The newest entries read in this look (and the looks before it that
    // did not reach the log's end): no more than kShelfSlips, the newest of
    // them with their blocks' text (see kFreshBytes), the rest read again.
    struct Fresh {
        std::deque<std::pair<uint64_t, JoinedEntry>> entries;
        uint64_t bytes = 0;   // of text held
        size_t stripped = 0;  // the oldest entries, which hold no text
        void Add(uint64_t number, JoinedEntry &&entry);
        void Clear() {
            entries.clear();
            bytes = 0;
            stripped = 0;
        }
    };
    struct Followed {
        std::shared_ptr<TapeIndex> index;
        Phase phase = Phase::Start;
        std::shared_ptr<std::atomic<bool>> counting = std::make_shared<std::atomic<bool>>(false);
        std::unique_ptr<TapeSource> tail;  // while counting: the log's end, without numbers
        Fresh fresh;
        std::string filesKey;  // the files' states when the view was last made
        std::string viewJson;  // the view last reported
        // The process the view says has devices registered: its end changes
        // the view though no file changes.
        std::optional<std::pair<int64_t, int64_t>> registeredPid;  // and when it registered
    };
    void Run();
    void Count();
    void PollHost(size_t id, Followed &host, unsigned firstLookMilliseconds);
    void StartHost(size_t id, Followed &host, unsigned milliseconds);
    void FollowTail(size_t id, Followed &host);
    void ShowNumbered(size_t id, Followed &host);
    void FollowIndex(size_t id, Followed &host);
    // Renders the fresh entries, newest first until the shelf is full, and
    // hands them over oldest first.
    void Flush(size_t id, Followed &host, bool numbered);
    void PollView(size_t id, Followed &host);

    const PanelApi &api_;
    FollowerSink &sink_;
    Options options_;
    std::vector<Followed> hosts_;  // touched by the follower's thread only (or by PollOnce before Start)
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::thread counter_;
};

}  // namespace vadrel::console
