#include "platform/posix/name_watch_posix.h"

#include <pthread.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cerrno>
#include <chrono>
#include <map>

#include "platform/platform.h"

namespace vadrel::platform {
namespace {

constexpr uint32_t kIdentityEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB;
// A write through a descriptor kept open is told when it is closed (or by
// the mark's second running out): the driver's own appends and in-place
// saves, made through descriptors it keeps, then add nothing to read.
constexpr uint32_t kContentsEvents = IN_CLOSE_WRITE;
// Events about the directory itself, or about the watch: every name counts
// as changed, and a directory moved or removed is watched anew by its path.
constexpr uint32_t kWholeEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED | IN_Q_OVERFLOW;

struct TNameCounts {
    uint64_t Identity = 0;
    uint64_t Contents = 0;
};

// The calls begun on this thread (BeginDriverCall), and the one whose
// changes it last read: a thread reads the watch once per call. A thread that
// never begins a call reads it every time it asks.
thread_local uint64_t t_calls = 0;
thread_local uint64_t t_readInCall = 0;

// Set in a child made by fork(): the watch is the parent's, and reading it
// would take the parent's events.
std::atomic<bool> g_forked{false};

struct TWatch {
    // The host's directory, with its separator; fixed for the process.
    const std::string Directory = HostDirectory();
    // Rule: guards everything below; held while the watch is read or set up
    // (a few system calls that never wait); no other lock is taken under it.
    PlainLock Lock;
    int Descriptor GUARDED_BY(Lock) = -1;
    bool Unavailable GUARDED_BY(Lock) = false;  // the system refused a watch: names are looked at by path
    uint64_t Generation GUARDED_BY(Lock) = 0;
    std::map<std::string, TNameCounts, std::less<>> Names GUARDED_BY(Lock);
};

TWatch &Watch() {
    static TWatch *watch = [] {
        pthread_atfork(nullptr, nullptr, [] { g_forked.store(true, std::memory_order_relaxed); });
        return new TWatch();  // lives as long as the process
    }();
    return *watch;
}

void Forget(TWatch &watch) REQUIRES(watch.Lock) {
    if (watch.Descriptor >= 0) close(watch.Descriptor);
    watch.Descriptor = -1;
    ++watch.Generation;
}

// A watch that counts from now; every mark taken before it differs.
bool SetUp(TWatch &watch) REQUIRES(watch.Lock) {
    if (watch.Unavailable || watch.Directory.empty()) return false;
    int descriptor = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (descriptor < 0) {
        watch.Unavailable = true;
        return false;
    }
    if (inotify_add_watch(descriptor, watch.Directory.c_str(),
                          kIdentityEvents | kContentsEvents | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR) < 0) {
        close(descriptor);
        // No directory at the path for now: looked at by path until a call
        // finds one again.
        return false;
    }
    watch.Descriptor = descriptor;
    ++watch.Generation;
    return true;
}

// Takes in every event queued so far. False when the watch is gone.
bool ReadEvents(TWatch &watch) REQUIRES(watch.Lock) {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        ssize_t got = read(watch.Descriptor, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) return true;
        if (got <= 0) {
            Forget(watch);
            return false;
        }
        // A read that left room for the largest event took all there was.
        const bool drained = static_cast<size_t>(got) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buffer;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & kWholeEvents) {
                Forget(watch);
                return false;
            }
            if (event->len == 0) continue;
            auto found = watch.Names.find(std::string_view(event->name));
            if (found == watch.Names.end()) continue;
            if (event->mask & kIdentityEvents) ++found->second.Identity;
            ++found->second.Contents;
        }
        if (drained) return true;
    }
}

int64_t SteadySecond() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void BeginDriverCall() noexcept { ++t_calls; }

std::optional<TNameMark> NameMark(const std::string &path, TNameChange kind) {
    TWatch &watch = Watch();
    Hold<PlainLock> hold(watch.Lock);
    if (g_forked.exchange(false, std::memory_order_relaxed)) {
        // The parent's watch is forgotten, not closed: the child may have
        // closed it and opened something else under its number.
        watch.Descriptor = -1;
        ++watch.Generation;
    }
    const std::string &directory = watch.Directory;
    if (directory.empty() || path.size() <= directory.size() || path.compare(0, directory.size(), directory) != 0)
        return std::nullopt;
    const std::string_view name = std::string_view(path).substr(directory.size());
    if (name.find('/') != std::string_view::npos) return std::nullopt;
    if (watch.Descriptor < 0) {
        if (!SetUp(watch)) return std::nullopt;
        t_readInCall = t_calls;
    } else if (t_calls == 0 || t_readInCall != t_calls) {
        t_readInCall = t_calls;
        if (!ReadEvents(watch) && !SetUp(watch)) return std::nullopt;
    }
    auto found = watch.Names.find(name);
    if (found == watch.Names.end()) found = watch.Names.emplace(std::string(name), TNameCounts{}).first;
    const TNameCounts &counts = found->second;
    return TNameMark{watch.Generation, kind == TNameChange::Identity ? counts.Identity : counts.Contents,
                     SteadySecond()};
}

}  // namespace vadrel::platform
