// The panel's only writes: the fault file and the scenario file, in the host
// directories given at start. A request names a host by its number, never a
// path. Each write goes to a new temporary file beside the target, which is
// then renamed over it, so the driver reads the old file or the new one and
// never half of one. As the driver's counters file: the new file's data is
// on the disk before the rename and the directory flushed after it (on
// Windows, a flush and a move that writes through), so that a power cut too
// leaves the old file or the new one whole. Whatever stands at the temporary name is never opened,
// and a link (or a directory, or anything but a regular file) at the
// target's name is left alone: the write is refused.
//
// A host directory is named by its path, as the driver names its own: a
// directory moved away while the panel serves is not followed, and a new
// directory made at the path receives the writes from then on (never the old
// one, wherever it went). A path that leads to no directory refuses every
// write with a message that says so. control_files_posix.cpp and
// control_files_windows.cpp implement it, over control_files.cpp.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace vadrel::console {

struct ControlOutcome {
    // Gone: the host directory's path leads to no directory now.
    enum class Kind { Done, Refused, Gone, Failed };
    Kind kind = Kind::Done;
    std::string message;  // why it was refused or failed
    bool Done() const { return kind == Kind::Done; }
};

struct DirectoryAccess {
    bool readable = false;
    bool writable = false;
};

class ControlDirectory {
public:
    // `directory` with its trailing separator.
    explicit ControlDirectory(std::string directory);
    ~ControlDirectory();
    ControlDirectory(const ControlDirectory &) = delete;
    ControlDirectory &operator=(const ControlDirectory &) = delete;

    const std::string &Path() const { return directory_; }

    // Replaces (or creates) the file `name` with `bytes`. The new file's
    // modification time is later than the old one's, so a reader that tells
    // a change by size and time sees it.
    ControlOutcome Write(const char *name, std::string_view bytes);
    // Removes the file `name`; done when there is none.
    ControlOutcome Remove(const char *name);

    // Of the directory the path leads to now.
    DirectoryAccess Access() const;

private:
    std::string directory_;
    // POSIX: the directory the path led to when last looked at, held open
    // so that one write's every step happens in one directory; opened again
    // whenever the path leads elsewhere. Write and Remove hold the mutex.
    intptr_t handle_ = -1;
    uint64_t device_ = 0;
    uint64_t inode_ = 0;
    std::mutex mutex_;
#ifdef _WIN32
    ControlOutcome WriteOnce(const char *name, std::string_view bytes);
#else
    // The directory at the path now, opened; -1 (with errno) when there is none.
    int Follow();
    // Whether the path still leads to the directory held open.
    bool StillAtPath() const;
    // `moved`: the directory was moved away meanwhile and nothing was done.
    ControlOutcome WriteOnce(const char *name, std::string_view bytes, bool &moved);
#endif
};

// Shared by the two platforms' writers: the refusal of a target that is not
// a regular file, and a fresh hidden name beside the target for the new file.
ControlOutcome NotRegularFile(const std::string &path);
// The refusal of a write when the host directory's path leads to no directory.
ControlOutcome DirectoryGone(const std::string &directory);
std::string ControlTemporaryName(const char *name);

}  // namespace vadrel::console
