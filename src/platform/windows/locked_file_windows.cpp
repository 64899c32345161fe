#include <windows.h>
#include <aclapi.h>
#include <winternl.h>

#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "text/ascii_text.h"

namespace vadrel::platform {
namespace {

HANDLE AsHandle(intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// A name for the cross-process lock of one file: the same for every process
// that names the file by the same full path, in any letter case.
std::string LockName(const std::string &fullPath) {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (char c : fullPath) {
        hash = (hash ^ static_cast<unsigned char>(UpperAscii(c))) * 1099511628211ull;
    }
    char text[64];
    wsprintfA(text, "Local\\VadrelTestingFile-%08lx%08lx", static_cast<unsigned long>(hash >> 32),
              static_cast<unsigned long>(hash & 0xFFFFFFFFu));
    return text;
}

// The named mutexes of the files this module has locked, by full path, open
// for the life of the module. The module locks one file, its counters file,
// on every save, and creating and closing a named mutex each cost a request to
// the kernel (under Wine, to its server: as much as opening the file).
class TLockTable {
public:
    TLockTable() = default;
    TLockTable(const TLockTable &) = delete;
    TLockTable &operator=(const TLockTable &) = delete;
    // Unloading the module closes the handles; nothing can be waiting on them
    // then, as no call of the host's is inside the module any more.
    ~TLockTable() NO_THREAD_SAFETY_ANALYSIS {
        for (auto &entry : entries_) CloseHandle(entry.second);
    }

    // The mutex of the file; null when it cannot be had. One that the table
    // does not keep (when it is full) is the caller's to close.
    HANDLE For(const std::string &path) EXCLUDES(lock_) {
        try {
            char buffer[MAX_PATH * 4];
            DWORD length = GetFullPathNameA(path.c_str(), sizeof buffer, buffer, nullptr);
            std::string full = (length > 0 && length < sizeof buffer) ? std::string(buffer, length) : path;
            {
                Hold<PlainLock> hold(lock_);
                for (const auto &entry : entries_)
                    if (entry.first == full) return entry.second;
            }
            // Two threads that both miss create two handles to one mutex; the
            // second finds the first's entry and closes its own.
            HANDLE mutex = CreateMutexA(nullptr, FALSE, LockName(full).c_str());
            if (!mutex) return nullptr;
            Hold<PlainLock> hold(lock_);
            for (const auto &entry : entries_) {
                if (entry.first == full) {
                    CloseHandle(mutex);
                    return entry.second;
                }
            }
            if (entries_.size() < kMaxEntries) entries_.emplace_back(std::move(full), mutex);
            return mutex;
        } catch (const std::bad_alloc &) {
            return nullptr;
        }
    }

    bool Keeps(HANDLE mutex) EXCLUDES(lock_) {
        Hold<PlainLock> hold(lock_);
        for (const auto &entry : entries_)
            if (entry.second == mutex) return true;
        return false;
    }

private:
    // A module that is handed many paths keeps the first few; the others
    // get a mutex of their own for each lock.
    static constexpr size_t kMaxEntries = 16;
    // Rule: guards entries_ for a lookup or an insertion only; never held
    // while a file's mutex is awaited or held, and nothing is taken under it.
    PlainLock lock_;
    std::vector<std::pair<std::string, HANDLE>> entries_ GUARDED_BY(lock_);
};

TLockTable &LockTable() {
    static TLockTable table;
    return table;
}

// The stamp of an open file from what the system keeps with the handle.
// GetFileInformationByHandle would give it in one call, but for the volume's
// serial number it asks the mount manager, which under Wine is a round trip
// to another process on every save and the bulk of its time. The serial adds
// nothing here: stamps are only ever compared with earlier stamps of the
// same path, so the file's index tells a replaced file from the old one.
using TQueryInformationFile = NTSTATUS(NTAPI *)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS);

TQueryInformationFile QueryInformationFile() {
    static const TQueryInformationFile query = [] {
        HMODULE ntdll = GetModuleHandleA("ntdll.dll");
        return ntdll ? reinterpret_cast<TQueryInformationFile>(
                           reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "NtQueryInformationFile")))
                     : nullptr;
    }();
    return query;
}

std::optional<uint64_t> FileIndex(HANDLE file) {
    if (TQueryInformationFile query = QueryInformationFile()) {
        IO_STATUS_BLOCK status{};
        LARGE_INTEGER index{};  // the whole of FILE_INTERNAL_INFORMATION
        if (NT_SUCCESS(query(file, &status, &index, sizeof index, FileInternalInformation)))
            return static_cast<uint64_t>(index.QuadPart);
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) return std::nullopt;
    return static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
}

// With the file's attributes, which tell whether it is read-only.
std::optional<TFileStamp> StampOf(HANDLE file, DWORD *attributes = nullptr) {
    FILE_BASIC_INFO basic;
    FILE_STANDARD_INFO standard;
    if (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) ||
        !GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard))
        return std::nullopt;
    std::optional<uint64_t> index = FileIndex(file);
    if (!index) return std::nullopt;
    if (attributes) *attributes = basic.FileAttributes;
    return TFileStamp{*index, static_cast<uint64_t>(standard.EndOfFile.QuadPart), basic.LastWriteTime.QuadPart};
}

// Reads and writes go through the file pointer of our own handle, not an
// OVERLAPPED offset: under Wine an OVERLAPPED call on a synchronous handle
// sends a completion request to its server even when it finishes at once.
bool Seek(HANDLE file, uint64_t offset) {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(file, to, nullptr, FILE_BEGIN) != 0;
}

TFileStatus Failure(DWORD error, const std::string &path) {
    TFileStatus::Kind kind = TFileStatus::Kind::Failed;
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) kind = TFileStatus::Kind::Missing;
    if (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT || error == ERROR_SHARING_VIOLATION)
        kind = TFileStatus::Kind::AccessDenied;
    return TFileStatus::Failure(kind, static_cast<int>(error), path);
}

TFileStatus LastFailure(const std::string &path) { return Failure(GetLastError(), path); }

// A token's information of one class, in a buffer of the size it needs;
// empty when it cannot be had.
std::vector<unsigned char> TokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS what) {
    DWORD size = 0;
    GetTokenInformation(token, what, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !GetTokenInformation(token, what, buffer.data(), size, &size)) buffer.clear();
    return buffer;
}

// Whether the open file belongs to this process's account: its owner is the
// owner the process gives the files it creates (for an elevated
// administrator, the Administrators group) or the process's user.
bool OwnedByThisAccount(HANDLE file) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return false;
    bool ours = false;
    HANDLE token = nullptr;
    if (owner && OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        try {
            const std::vector<unsigned char> creator = TokenInformation(token, TokenOwner);
            const std::vector<unsigned char> user = TokenInformation(token, TokenUser);
            ours = (!creator.empty() && EqualSid(owner, reinterpret_cast<const TOKEN_OWNER *>(creator.data())->Owner)) ||
                   (!user.empty() && EqualSid(owner, reinterpret_cast<const TOKEN_USER *>(user.data())->User.Sid));
        } catch (const std::bad_alloc &) {
            ours = false;
        }
        CloseHandle(token);
    }
    LocalFree(descriptor);
    return ours;
}

// A temporary file that a writer of ours left behind when it was killed: a
// plain file of this account with no other name. Anything else at the name
// (a link, a directory, a file with a second name elsewhere, another
// account's file) stays where it is.
bool IsOwnLeftover(const std::string &path) {
    HANDLE existing = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (existing == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool plain = GetFileInformationByHandle(existing, &info) && info.nNumberOfLinks == 1 &&
                       !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) &&
                       OwnedByThisAccount(existing);
    CloseHandle(existing);
    return plain;
}

// Creates the temporary file new: never through a link or a file that is
// already there. A reparse point at the name (a symbolic link, a junction)
// is the name's own entry, never followed: the creation then fails, since the
// name is taken.
HANDLE CreateTemporary(const std::string &path) {
    auto create = [&] {
        return CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    };
    HANDLE out = create();
    if (out == INVALID_HANDLE_VALUE &&
        (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS)) {
        if (!IsOwnLeftover(path)) {
            SetLastError(ERROR_FILE_EXISTS);
            return INVALID_HANDLE_VALUE;
        }
        if (DeleteFileA(path.c_str())) out = create();
    }
    return out;
}

bool WriteAllAt(HANDLE file, std::string_view bytes, uint64_t offset) {
    if (!Seek(file, offset)) return false;
    while (!bytes.empty()) {
        DWORD chunk = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

}  // namespace

TLockedFile::TLockedFile(const std::string &path) : path_(path) {
    HANDLE mutex = LockTable().For(path);
    if (!mutex) {
        lockStatus_ = LastFailure(path);
        return;
    }
    DWORD waited = WaitForSingleObject(mutex, INFINITE);
    // A holder that died left the file either old or new: the lock is ours.
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        lockStatus_ = LastFailure(path);
        if (!LockTable().Keeps(mutex)) CloseHandle(mutex);
        return;
    }
    lock_ = reinterpret_cast<intptr_t>(mutex);
    OpenFile();
}

TLockedFile::~TLockedFile() {
    CloseFile();
    if (lock_ != -1) {
        ReleaseMutex(AsHandle(lock_));
        if (!LockTable().Keeps(AsHandle(lock_))) CloseHandle(AsHandle(lock_));
    }
}

void TLockedFile::OpenFile() {
    readOnly_ = false;
    openStatus_ = TFileStatus::Success();
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE file = CreateFileA(path_.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
        // A read-only file, or one we may not write: read it, never write it.
        // A directory fails this open as well.
        file = CreateFileA(path_.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        readOnly_ = true;
    }
    if (file == INVALID_HANDLE_VALUE) {
        openStatus_ = LastFailure(path_);
        // A directory is refused as if access were denied: say what it is.
        const DWORD attributes = GetFileAttributesA(path_.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            openStatus_ = TFileStatus::Failure(TFileStatus::Kind::NotRegular, 0, path_);
    } else if (GetFileType(file) != FILE_TYPE_DISK) {
        openStatus_ = TFileStatus::Failure(TFileStatus::Kind::NotRegular, 0, path_);
        CloseHandle(file);
        file = INVALID_HANDLE_VALUE;
    }
    file_ = file == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(file);
    // The same query answers Stamp() until the file is written. The read-only
    // attribute is checked on the handle: Wine lets a privileged user open
    // such a file for writing, which Windows refuses.
    DWORD attributes = 0;
    openedStamp_ = file_ == -1 ? std::nullopt : StampOf(file, &attributes);
    if (file_ != -1 && (!openedStamp_ || (attributes & FILE_ATTRIBUTE_READONLY))) readOnly_ = true;
    openedStampValid_ = true;
}

void TLockedFile::CloseFile() {
    if (file_ != -1) CloseHandle(AsHandle(file_));
    file_ = -1;
    openedStampValid_ = false;
}

bool TLockedFile::Locked() const { return lock_ != -1; }

std::optional<TFileStamp> TLockedFile::Stamp() const {
    if (openedStampValid_) return openedStamp_;
    if (file_ == -1) return std::nullopt;
    if (!openedStamp_) return StampOf(AsHandle(file_));
    // After our own write the handle still names the file it opened, and a
    // write inside the file leaves its size alone: only the time is asked
    // for. Had someone else changed the size meanwhile, the stale size would
    // only make the next save read the file afresh.
    FILE_BASIC_INFO basic;
    if (!GetFileInformationByHandleEx(AsHandle(file_), FileBasicInfo, &basic, sizeof basic)) return std::nullopt;
    TFileStamp stamp = *openedStamp_;
    stamp.Modified = basic.LastWriteTime.QuadPart;
    return stamp;
}

TFileStatus TLockedFile::ReadAll(std::string &contents) const {
    contents.clear();
    if (!Locked()) return lockStatus_;
    if (file_ == -1) {
        // A missing file reads as empty; one that cannot be opened does not.
        return openStatus_.Outcome == TFileStatus::Kind::Missing ? TFileStatus::Success() : openStatus_;
    }
    if (!Seek(AsHandle(file_), 0)) return LastFailure(path_);
    // Straight into the string, sized by the file, and on to its end. Past
    // the size the stamp gave, the read goes into a small buffer first:
    // growing the string to look for the end would move all of it into a
    // buffer twice as large.
    auto stamp = Stamp();
    contents.resize(stamp ? static_cast<size_t>(stamp->Size) : 0);
    size_t done = 0;
    char spill[4096];
    for (;;) {
        const bool full = done == contents.size();
        const size_t room = full ? sizeof spill : contents.size() - done;
        DWORD got = 0;
        if (!ReadFile(AsHandle(file_), full ? spill : contents.data() + done,
                      room > 0x40000000u ? 0x40000000u : static_cast<DWORD>(room), &got, nullptr)) {
            TFileStatus failed = LastFailure(path_);
            contents.clear();
            return failed;
        }
        if (got == 0) break;
        if (full) contents.append(spill, got);
        done += got;
    }
    contents.resize(done);
    return TFileStatus::Success();
}

TFileStatus TLockedFile::ReadAt(uint64_t offset, size_t size, std::string &bytes) const {
    bytes.resize(size);
    if (!Locked()) return lockStatus_;
    if (file_ == -1) return openStatus_;
    if (!Seek(AsHandle(file_), offset)) return LastFailure(path_);
    size_t done = 0;
    while (done < size) {
        DWORD got = 0;
        if (!ReadFile(AsHandle(file_), bytes.data() + done, static_cast<DWORD>(size - done), &got, nullptr))
            return LastFailure(path_);
        if (got == 0) return Failure(ERROR_HANDLE_EOF, path_);  // the file is shorter than it was
        done += got;
    }
    return TFileStatus::Success();
}

TFileStatus TLockedFile::WriteInPlace(uint64_t offset, std::string_view bytes) {
    if (!Locked()) return lockStatus_;
    if (file_ == -1) return openStatus_;
    if (readOnly_) return Failure(ERROR_ACCESS_DENIED, path_);
    openedStampValid_ = false;
    if (!WriteAllAt(AsHandle(file_), bytes, offset)) return LastFailure(path_);
    return TFileStatus::Success();
}

TFileStatus TLockedFile::Replace(std::span<const std::string_view> pieces) {
    if (!Locked()) return lockStatus_;
    if (readOnly_) return Failure(ERROR_ACCESS_DENIED, path_);
    const std::string temporary = TemporaryPath();
    HANDLE out = CreateTemporary(temporary);
    if (out == INVALID_HANDLE_VALUE) return LastFailure(temporary);
    TFileStatus status;
    uint64_t offset = 0;
    for (std::string_view piece : pieces) {
        if (!WriteAllAt(out, piece, offset)) {
            status = LastFailure(temporary);
            break;
        }
        offset += piece.size();
    }
    // The data on the disk before the rename can be: a power cut after it
    // then finds the new file whole, never an empty or short one. A write
    // error that the system reports only late shows at the flush or the
    // close.
    if (status.Ok() && !FlushFileBuffers(out)) status = LastFailure(temporary);
    if (!CloseHandle(out) && status.Ok()) status = LastFailure(temporary);
    // Our own handle would keep the old file from being replaced.
    CloseFile();
    // Written through: the rename is on the disk when the call returns.
    if (status.Ok() &&
        !MoveFileExA(temporary.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        status = LastFailure(path_);
    if (!status.Ok()) DeleteFileA(temporary.c_str());
    OpenFile();
    return status;
}

}  // namespace vadrel::platform
