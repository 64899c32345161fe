// What the driver needs from the operating system. posix/ and windows/ each
// implement this header; nothing else in the driver knows which one it runs on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/thread_annotations.h"

namespace vadrel::platform {

// A lock that the owning thread may enter again: the event delivery lock,
// because a host callback may call an export that delivers its own events
// inside the delivery that called the callback.
class CAPABILITY("mutex") RecursiveLock {
public:
    RecursiveLock();
    ~RecursiveLock();
    RecursiveLock(const RecursiveLock &) = delete;
    RecursiveLock &operator=(const RecursiveLock &) = delete;
    void Enter() ACQUIRE();
    void Leave() RELEASE();

private:
    alignas(16) unsigned char storage_[64];
};

// A plain short-term lock; never held while host code runs.
class CAPABILITY("mutex") PlainLock {
public:
    PlainLock();
    ~PlainLock();
    PlainLock(const PlainLock &) = delete;
    PlainLock &operator=(const PlainLock &) = delete;
    void Enter() ACQUIRE();
    void Leave() RELEASE();

private:
    alignas(16) unsigned char storage_[64];
};

// Many readers or one writer; not recursive for writers.
class CAPABILITY("mutex") SharedLock {
public:
    SharedLock();
    ~SharedLock();
    SharedLock(const SharedLock &) = delete;
    SharedLock &operator=(const SharedLock &) = delete;
    void EnterExclusive() ACQUIRE();
    void LeaveExclusive() RELEASE();
    void EnterShared() ACQUIRE_SHARED();
    void LeaveShared() RELEASE_SHARED();

private:
    alignas(16) unsigned char storage_[64];
};

template <class Lock> class SCOPED_CAPABILITY Hold {
public:
    explicit Hold(Lock &lock) ACQUIRE(lock) : lock_(lock) { lock_.Enter(); }
    ~Hold() RELEASE() { lock_.Leave(); }
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;

private:
    Lock &lock_;
};

class SCOPED_CAPABILITY HoldExclusive {
public:
    explicit HoldExclusive(SharedLock &lock) ACQUIRE(lock) : lock_(lock) { lock_.EnterExclusive(); }
    ~HoldExclusive() RELEASE() { lock_.LeaveExclusive(); }
    HoldExclusive(const HoldExclusive &) = delete;
    HoldExclusive &operator=(const HoldExclusive &) = delete;

private:
    SharedLock &lock_;
};

class SCOPED_CAPABILITY HoldShared {
public:
    explicit HoldShared(SharedLock &lock) ACQUIRE_SHARED(lock) : lock_(lock) { lock_.EnterShared(); }
    ~HoldShared() RELEASE() { lock_.LeaveShared(); }
    HoldShared(const HoldShared &) = delete;
    HoldShared &operator=(const HoldShared &) = delete;

private:
    SharedLock &lock_;
};

// The directory of the host process's executable, with its trailing separator;
// empty when the platform cannot tell.
std::string HostDirectory();

// The start of a call of the driver on the calling thread: what the platform
// learns once per call (what changed in the host's directory) is learnt
// afresh at the first look after it.
void BeginDriverCall() noexcept;

// Pause the calling thread. Inside a CancellationHold the pause is the one
// place where the host's cancellation of the thread is let through: a host
// that gives up on a call it finds hung gets its thread back at once. The
// thread then unwinds (glibc's forced unwind) from here, so every frame
// between a pause and the export must let that unwinding pass.
void SleepMilliseconds(uint32_t milliseconds);

// Holds off the host's cancellation of the calling thread (pthread_cancel;
// nothing on Windows, where a host has no such thing) for one scope: a call
// holds it from before it takes its entry lock to after it leaves it, so that
// a thread is never ended half-way through a save, a log write or a parse,
// with a lock held or a file half written. Pauses excepted (above). Nests: a
// callback runs outside every hold, and the export it calls holds again.
class CancellationHold {
public:
    CancellationHold();
    // Gives the thread back the host's own setting. Where the host asked for
    // asynchronous cancellation and one came meanwhile, the thread ends here,
    // after everything the hold covered has been left.
    ~CancellationHold() noexcept(false);
    CancellationHold(const CancellationHold &) = delete;
    CancellationHold &operator=(const CancellationHold &) = delete;

private:
    int hostState_ = 0;
    int hostType_ = 0;
    int outerState_ = 0;
    bool outerHeld_ = false;
};

// The module's own instance handle, handed to every host callback.
void *ModuleInstance();

// The operating system's numbers for this process and the calling thread.
uint64_t ProcessId();
uint64_t ThreadId();

// An environment variable of the process; nothing when it is not set.
std::optional<std::string> EnvironmentVariable(const char *name);

// Component services (COM on Windows) for the calling thread; no-ops elsewhere.
// Begin answers whether End must be called to balance it.
bool BeginComponentServices();
void EndComponentServices();

// Keeps the component services usable on the calling thread for one scope.
class ComponentScope {
public:
    ComponentScope() : balanced_(BeginComponentServices()) {}
    ~ComponentScope() {
        if (balanced_) EndComponentServices();
    }
    ComponentScope(const ComponentScope &) = delete;
    ComponentScope &operator=(const ComponentScope &) = delete;

private:
    bool balanced_;
};

// Text conversion between UTF-8 and the process's ANSI code page; a character
// that the code page lacks becomes its default character "?".
std::string Utf8ToAnsi(std::string_view utf8);
std::string AnsiToUtf8(std::string_view ansi);
#ifdef _WIN32
// UTF-16, as the system's components hand text over, into the ANSI code page.
std::string WideToAnsi(std::wstring_view wide);
#endif

// The outcome of a file operation, for a caller that has to say why it
// failed: the kind of failure, the operating system's own error code (errno,
// or GetLastError on Windows) and the path it concerns.
struct TFileStatus {
    enum class Kind { Ok, Missing, NotRegular, TooLarge, AccessDenied, Failed };
    Kind Outcome = Kind::Ok;
    int SystemError = 0;
    std::string Path;

    bool Ok() const { return Outcome == Kind::Ok; }
    static TFileStatus Success() { return {}; }
    static TFileStatus Failure(Kind kind, int systemError, std::string path) {
        return {kind, systemError, std::move(path)};
    }
};
// "PATH: the system's message (error N)", or "ok".
std::string DescribeFileStatus(const TFileStatus &status);
// The operating system's own text for one of its error codes.
std::string SystemErrorText(int code);

// File access with the platform's own error codes kept in the status.
// Reads a regular file whole. A directory, device or pipe gives NotRegular
// and is never opened for reading. A file of more than `largest` bytes gives
// TooLarge, with no more than that read. `contents` is empty unless Ok.
TFileStatus ReadRegularFile(const std::string &path, std::string &contents, size_t largest = SIZE_MAX);
// Reads a regular file from its start up to and including its first LF, and
// never more than `longest` bytes, however large the file: what follows the
// first line is never read. `line` is empty unless Ok. Opens only what
// ReadRegularFile opens.
TFileStatus ReadFirstLine(const std::string &path, std::string &line, size_t longest);
// Where an append landed: the offset of its first byte in the file, and the
// file that took it (Device and Inode, where the platform has them cheaply;
// zero otherwise).
struct TAppendPlace {
    uint64_t Offset = 0;
    uint64_t Device = 0;
    uint64_t Inode = 0;
};
// Appends the bytes in one write, creating the file when it is missing. A
// write that fails, or that stops short and cannot be completed, fails. With
// `place`, a successful append also tells where it landed, exactly, whatever
// other processes append to the file at the same time.
TFileStatus AppendToFile(const std::string &path, std::string_view bytes, TAppendPlace *place = nullptr);
// Removes a file; Missing when there is none.
TFileStatus RemoveFile(const std::string &path);

// Identity and state of a file: when any of them changes, someone wrote it.
struct TFileStamp {
    uint64_t Id = 0;
    uint64_t Size = 0;
    int64_t Modified = 0;
    bool operator==(const TFileStamp &) const = default;
};

// Which file a handle holds and with what access: where the platform keeps a
// handle open for the next use of the same path, it is used again only while
// the name still leads to the same file with the same mode and owner.
struct TFileIdentity {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    uint32_t Mode = 0;
    uint32_t Owner = 0;
    uint32_t Group = 0;
    bool operator==(const TFileIdentity &) const = default;
};

// The stamp of a regular file, from one status query of its path and
// without opening it; nothing when the path names no regular file or cannot
// be queried. Where the platform has no cheap file identity, `id` is 0.
std::optional<TFileStamp> FileStampOf(const std::string &path);
// The same for the file `name` in the host's directory, for a check that
// runs on every call.
std::optional<TFileStamp> HostFileStampOf(const char *name);

// A file held for a read-modify-write under a lock that excludes every other
// thread and process doing the same to it. The lock leaves nothing behind in
// the file's directory. Small in-place writes and whole replacements keep the
// file readable at every moment: a process killed at any point leaves each
// written range either old or new, and a replacement either old or new whole.
//
// Every operation answers with the status of the file operation that failed
// (the file's path, or the temporary file's), or Ok.
class TLockedFile {
public:
    explicit TLockedFile(const std::string &path);
    ~TLockedFile();
    TLockedFile(const TLockedFile &) = delete;
    TLockedFile &operator=(const TLockedFile &) = delete;

    // False when the lock could not be taken; nothing else then works, and
    // LockStatus says why.
    bool Locked() const;
    const TFileStatus &LockStatus() const { return lockStatus_; }
    // Nothing when the file does not exist (or is not a regular file).
    std::optional<TFileStamp> Stamp() const;
    // Whole contents; empty for a missing file.
    TFileStatus ReadAll(std::string &contents) const;
    TFileStatus ReadAt(uint64_t offset, size_t size, std::string &bytes) const;
    // One write of a few bytes inside the existing file. Fails for a file
    // that is missing or read-only.
    TFileStatus WriteInPlace(uint64_t offset, std::string_view bytes);
    // The whole file at once: the pieces one after the other, written to a
    // temporary file beside it that is then renamed over it. Fails for a
    // read-only file. The temporary file is always created new: whatever
    // stands at its name is never opened or written through. A regular
    // file there that a killed writer of ours left behind is removed first;
    // anything else there (a link, another account's file) fails the
    // replacement and leaves the file as it was. The new contents are on
    // the disk before the rename, and the rename before Replace answers, so
    // a power cut leaves the old file or the new one whole; an error that
    // the system reports only then (at the flush or the close) fails the
    // replacement as well. The temporary file is made, renamed and the
    // directory flushed through the directory handle the lock was taken
    // on, never by path: all of it happens in the directory that is locked.
    // Once the rename is made the replacement has gone through, whatever
    // the flush of the directory then answers (see DirectorySync).
    TFileStatus Replace(std::span<const std::string_view> pieces);
    TFileStatus Replace(std::string_view contents) { return Replace(std::span<const std::string_view>(&contents, 1)); }
    // After a Replace that went through: Ok, or why the directory could not
    // be flushed after the rename. The new file is at the name and reads
    // back; only a power cut may still bring back the old one.
    const TFileStatus &DirectorySync() const { return directorySync_; }
    // The temporary file's name.
    std::string TemporaryPath() const { return path_ + ".tmp"; }

    // In-place writes that stay inside one page of this size reach the file
    // in one piece even when the process is killed during the write.
    static constexpr uint64_t kPageSize = 4096;

private:
    std::string path_;
    intptr_t lock_ = -1;
    intptr_t file_ = -1;
    bool readOnly_ = false;
    TFileStatus lockStatus_;
    // The flush of the directory after the last Replace.
    TFileStatus directorySync_;
    // Why file_ is not open.
    TFileStatus openStatus_;
    // The stamp taken when the file was opened, until the first write.
    std::optional<TFileStamp> openedStamp_;
    bool openedStampValid_ = false;
    // What file_ was when it was opened.
    TFileIdentity openedAs_;
    // What the locked directory was when it was opened, where the lock is
    // the file's directory.
    TFileIdentity directoryAs_;
    void OpenFile();
    void CloseFile();
};

}  // namespace vadrel::platform
