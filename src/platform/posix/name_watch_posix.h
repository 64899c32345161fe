// Changes to the names in the host's directory, told by the kernel (inotify)
// instead of asked for with a status query of each path at every call. A
// call of the driver looks at up to three files by their names (the
// exchange log, the call journal, the scenario): one read of the watch per
// call then stands for all of them, and a name is looked up again only when
// something happened to it, when the directory itself was moved, removed or
// watched anew, or once a second all the same (a change made on another
// machine of a network file system reaches no watch).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vadrel::platform {

// A moment in the life of one name: two equal marks, nothing of the kind
// asked for happened to the name between them.
struct TNameMark {
    uint64_t Watch = 0;  // which watch counted, and how often it overflowed
    uint64_t Count = 0;
    int64_t Second = 0;  // the steady clock's second: a mark goes stale each second
    bool operator==(const TNameMark &) const = default;
};

enum class TNameChange {
    // Created, removed, renamed to or from, or its mode, owner or times
    // changed: the name may lead to another file, or another kind of access.
    Identity,
    // Any of those, or the file written through the name.
    Contents,
};

// The mark of `path` now. Nothing when `path` is not a file directly in the
// host's directory or the directory cannot be watched: the caller then looks
// at the path itself. Take the mark before that look, so that a change that
// races with the look shows in the next mark.
std::optional<TNameMark> NameMark(const std::string &path, TNameChange kind);

}  // namespace vadrel::platform
