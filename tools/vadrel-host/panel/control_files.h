// The panel's only writes: the fault file and the scenario file, in the host
// directories given at start. A request names a host by its number, never a
// path. Each write goes to a new temporary file beside the target, which is
// then renamed over it, so the driver reads the old file or the new one and
// never half of one. As the driver's counters file: the new file's data is
// on the disk before the rename and the directory flushed after it (on
// Windows, a flush and a move that writes through), so that a power cut too
// leaves the old file or the new one whole. Whatever stands at the temporary name is never opened,
// and a link (or a directory, or anything but a regular file) at the
// target's name is left alone: the write is refused. control_files_posix.cpp
// and control_files_windows.cpp implement it, over control_files.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vadrel::console {

struct ControlOutcome {
    enum class Kind { Done, Refused, Failed };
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
    // `directory` with its trailing separator. Where the platform allows,
    // the directory is held open from now on, so that a directory put in its
    // place later does not receive the writes.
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

    DirectoryAccess Access() const;

private:
    std::string directory_;
    intptr_t handle_ = -1;
};

// Shared by the two platforms' writers: the refusal of a target that is not
// a regular file, and a fresh hidden name beside the target for the new file.
ControlOutcome NotRegularFile(const std::string &path);
std::string ControlTemporaryName(const char *name);

}  // namespace vadrel::console
