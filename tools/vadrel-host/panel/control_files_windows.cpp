#include <windows.h>

#include <optional>

#include "panel/control_files.h"
#include "platform/platform.h"

namespace vadrel::console {
namespace {

ControlOutcome Failed(const std::string &what, DWORD error) {
    // The system's message comes in the ANSI code page; the answers are UTF-8.
    return {ControlOutcome::Kind::Failed,
            what + ": " + platform::AnsiToUtf8(platform::SystemErrorText(static_cast<int>(error)))};
}

// Nothing at the name: INVALID_FILE_ATTRIBUTES with ERROR_FILE_NOT_FOUND.
bool IsPlainFile(DWORD attributes) {
    return !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE));
}

// A reader that has the old file open without sharing its deletion (the
// driver, or this server's own follower, reading it at this moment) makes
// the replacement fail for as long as it holds it: a few milliseconds.
bool MoveOver(const std::string &from, const std::string &to) {
    constexpr int kAttempts = 100;
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
        DWORD error = GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt + 1 >= kAttempts) {
            SetLastError(error);
            return false;
        }
        Sleep(10);
    }
}

// Whether the path leads to a directory now; when it does not, the refusal
// (or the failure to look) to answer with.
std::optional<ControlOutcome> NoDirectory(const std::string &directory) {
    DWORD attributes = GetFileAttributesA(directory.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return std::nullopt;
        return DirectoryGone(directory);
    }
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_DIRECTORY)
        return DirectoryGone(directory);
    return Failed("cannot look at the directory " + directory, error);
}

// How often one write starts again when the directory at the path was
// replaced between the temporary file's creation and the move.
constexpr int kFollowAttempts = 4;

}  // namespace

ControlDirectory::ControlDirectory(std::string directory) : directory_(std::move(directory)) {}

ControlDirectory::~ControlDirectory() = default;

ControlOutcome ControlDirectory::Write(const char *name, std::string_view bytes) {
    // Every step names the directory by its path, so a directory replaced
    // while the panel serves gets the writes from then on; one replaced in
    // the middle of a write loses the temporary file, and the write starts again.
    std::lock_guard<std::mutex> lock(mutex_);
    for (int attempt = 0;; ++attempt) {
        if (std::optional<ControlOutcome> refusal = NoDirectory(directory_)) return *refusal;
        ControlOutcome outcome = WriteOnce(name, bytes);
        if (outcome.kind != ControlOutcome::Kind::Gone || attempt + 1 >= kFollowAttempts) return outcome;
    }
}

ControlOutcome ControlDirectory::WriteOnce(const char *name, std::string_view bytes) {
    const std::string target = directory_ + name;
    WIN32_FILE_ATTRIBUTE_DATA before{};
    bool existed = GetFileAttributesExA(target.c_str(), GetFileExInfoStandard, &before) != 0;
    if (!existed) {
        DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) return Failed("cannot look at " + target, error);
    } else if (!IsPlainFile(before.dwFileAttributes)) {
        return NotRegularFile(target);
    }

    // CREATE_NEW fails on a name already taken, a link included.
    const std::string temporary = directory_ + ControlTemporaryName(name);
    HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Failed("cannot create a temporary file in " + directory_, GetLastError());
    bool written = true;
    DWORD error = 0;
    while (!bytes.empty() && written) {
        DWORD piece = bytes.size() > 0x100000 ? 0x100000 : static_cast<DWORD>(bytes.size());
        DWORD wrote = 0;
        written = WriteFile(file, bytes.data(), piece, &wrote, nullptr) && wrote > 0;
        if (!written) error = GetLastError();
        bytes.remove_prefix(wrote);
    }
    if (written && existed) {
        FILETIME now{};
        if (GetFileTime(file, nullptr, nullptr, &now) && CompareFileTime(&now, &before.ftLastWriteTime) <= 0) {
            // One second on, as a clock tick of any file system the driver may read.
            ULARGE_INTEGER later;
            later.LowPart = before.ftLastWriteTime.dwLowDateTime;
            later.HighPart = before.ftLastWriteTime.dwHighDateTime;
            later.QuadPart += 10000000;
            FILETIME moved{later.LowPart, later.HighPart};
            SetFileTime(file, nullptr, nullptr, &moved);
        }
    }
    // The data on the disk before the move, which writes itself through: a
    // power cut leaves the old file or the new one, never a short one.
    if (written && !FlushFileBuffers(file)) {
        written = false;
        error = GetLastError();
    }
    if (!CloseHandle(file) && written) {
        written = false;
        error = GetLastError();
    }
    if (!written) {
        DeleteFileA(temporary.c_str());
        return Failed("cannot write " + target, error);
    }
    DWORD now = GetFileAttributesA(target.c_str());
    if (now != INVALID_FILE_ATTRIBUTES && !IsPlainFile(now)) {
        DeleteFileA(temporary.c_str());
        return NotRegularFile(target);
    }
    if (!MoveOver(temporary, target)) {
        error = GetLastError();
        DeleteFileA(temporary.c_str());
        // The temporary file is not where it was made: the directory was replaced.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return DirectoryGone(directory_);
        return Failed("cannot put the new file in place of " + target, error);
    }
    return {};
}

ControlOutcome ControlDirectory::Remove(const char *name) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::optional<ControlOutcome> refusal = NoDirectory(directory_)) return *refusal;
    const std::string target = directory_ + name;
    DWORD attributes = GetFileAttributesA(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return {};
        return Failed("cannot look at " + target, error);
    }
    if (!IsPlainFile(attributes)) return NotRegularFile(target);
    for (int attempt = 0; !DeleteFileA(target.c_str()); ++attempt) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) break;
        // As for a replacement: a reader holding the file for a moment.
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt >= 100)
            return Failed("cannot remove " + target, error);
        Sleep(10);
    }
    return {};
}

DirectoryAccess ControlDirectory::Access() const {
    DirectoryAccess access;
    DWORD attributes = GetFileAttributesA(directory_.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return access;
    WIN32_FIND_DATAA found;
    HANDLE listing = FindFirstFileA((directory_ + "*").c_str(), &found);
    access.readable = listing != INVALID_HANDLE_VALUE;
    if (listing != INVALID_HANDLE_VALUE) FindClose(listing);
    // Windows keeps a directory's rights in its access list; the read-only
    // attribute is the one plain sign of a directory that takes no files.
    access.writable = !(attributes & FILE_ATTRIBUTE_READONLY);
    return access;
}

}  // namespace vadrel::console
