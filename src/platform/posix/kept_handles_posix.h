// Handles of one path kept open from one use to the next, so that a file
// written at every call is not opened and closed at every call. A child
// process made by fork() shares its parent's handles, and a lock taken
// through a shared handle would not keep the two apart: a child leaves what
// it inherited alone and opens its own.
#pragma once

#include <pthread.h>
#include <sys/stat.h>

#include <array>
#include <atomic>
#include <string>
#include <utility>

#include "platform/platform.h"

namespace vadrel::platform {

// The directory that holds `path`, and the file's name in it.
inline std::string DirectoryOf(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

inline const char *NameOf(const std::string &path) {
    size_t slash = path.rfind('/');
    return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

inline TFileIdentity IdentityOf(const struct stat &info) {
    return TFileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                         static_cast<uint32_t>(info.st_mode), static_cast<uint32_t>(info.st_uid),
                         static_cast<uint32_t>(info.st_gid)};
}

// THandles: a record with the `Path` it was opened for, `Empty()` when it
// holds nothing, and `Close()`, which closes what it holds and empties it.
// Up to `Capacity` paths are kept at once, so that files written in turn at
// every call (the exchange log and the call journal) each stay open.
template <class THandles, size_t Capacity = 1> class TKeptHandles {
public:
    TKeptHandles() {
        pthread_atfork(nullptr, nullptr, [] { forked_.store(true, std::memory_order_relaxed); });
    }
    // A child made by fork() that ends with exit() runs this too: what it
    // still keeps of its parent's is forgotten, not closed.
    ~TKeptHandles() {
        Hold<PlainLock> hold(lock_);
        DropInherited();
        for (THandles &kept : kept_) kept.Close();
    }
    TKeptHandles(const TKeptHandles &) = delete;
    TKeptHandles &operator=(const TKeptHandles &) = delete;

    // The handles kept for `path`, taken out; empty when there are none.
    THandles Take(const std::string &path) {
        Hold<PlainLock> hold(lock_);
        DropInherited();
        THandles taken;
        for (THandles &kept : kept_) {
            if (!kept.Empty() && kept.Path == path) {
                std::swap(taken, kept);
                break;
            }
        }
        return taken;
    }

    // Keeps `handles` for the next use. Those of a use of the same path that
    // ran beside this one are closed, and so, when every place is taken, are
    // those kept longest.
    void Put(THandles handles) {
        {
            Hold<PlainLock> hold(lock_);
            DropInherited();
            size_t place = 0;
            while (place + 1 < Capacity && !kept_[place].Empty() && kept_[place].Path != handles.Path) ++place;
            if (!kept_[place].Empty() && kept_[place].Path != handles.Path) {
                // Every place holds another path: the oldest goes.
                for (size_t i = 0; i + 1 < Capacity; ++i) std::swap(kept_[i], kept_[i + 1]);
                place = Capacity - 1;
            }
            std::swap(handles, kept_[place]);
        }
        handles.Close();
    }

private:
    // The parent's handles are forgotten, not closed: a child may have closed
    // them and opened files of its own under the same numbers.
    void DropInherited() REQUIRES(lock_) {
        if (forked_.exchange(false, std::memory_order_relaxed)) {
            for (THandles &kept : kept_) kept = THandles{};
        }
    }

    // Rule: held only while handles are taken out or put back; no file
    // operation and no other lock is taken under it.
    PlainLock lock_;
    std::array<THandles, Capacity> kept_ GUARDED_BY(lock_);
    // Set in a child process made by fork(): what is kept is the parent's.
    static inline std::atomic<bool> forked_{false};
};

}  // namespace vadrel::platform
