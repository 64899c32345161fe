#include <windows.h>

#include <cstdint>

#include "platform/platform.h"

namespace vadrel::platform {
namespace {

HANDLE AsHandle(intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// A name for the cross-process lock of one file: the same for every process
// that names the file by the same full path, in any letter case.
std::string LockName(const std::string &path) {
    char full[MAX_PATH * 4];
    DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    std::string name = (length > 0 && length < sizeof full) ? std::string(full, length) : path;
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (char c : name) {
        char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        hash = (hash ^ static_cast<unsigned char>(upper)) * 1099511628211ull;
    }
    char text[64];
    wsprintfA(text, "Local\\VadrelTestingFile-%08lx%08lx", static_cast<unsigned long>(hash >> 32),
              static_cast<unsigned long>(hash & 0xFFFFFFFFu));
    return text;
}

bool WriteAllAt(HANDLE file, std::string_view bytes, uint64_t offset) {
    while (!bytes.empty()) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD chunk = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, &at) || written == 0) return false;
        bytes.remove_prefix(written);
        offset += written;
    }
    return true;
}

}  // namespace

TLockedFile::TLockedFile(const std::string &path) : path_(path) {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, LockName(path).c_str());
    if (!mutex) return;
    DWORD waited = WaitForSingleObject(mutex, INFINITE);
    // A holder that died left the file either old or new: the lock is ours.
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        CloseHandle(mutex);
        return;
    }
    lock_ = reinterpret_cast<intptr_t>(mutex);
    OpenFile();
}

TLockedFile::~TLockedFile() {
    CloseFile();
    if (lock_ != -1) {
        ReleaseMutex(AsHandle(lock_));
        CloseHandle(AsHandle(lock_));
    }
}

void TLockedFile::OpenFile() {
    readOnly_ = false;
    DWORD attributes = GetFileAttributesA(path_.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        file_ = -1;
        return;
    }
    readOnly_ = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    HANDLE file = CreateFileA(path_.c_str(), GENERIC_READ | (readOnly_ ? 0 : GENERIC_WRITE),
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE && GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        file = INVALID_HANDLE_VALUE;
    }
    file_ = file == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(file);
}

void TLockedFile::CloseFile() {
    if (file_ != -1) CloseHandle(AsHandle(file_));
    file_ = -1;
}

bool TLockedFile::Locked() const { return lock_ != -1; }

std::optional<TFileStamp> TLockedFile::Stamp() const {
    BY_HANDLE_FILE_INFORMATION info;
    if (file_ == -1 || !GetFileInformationByHandle(AsHandle(file_), &info)) return std::nullopt;
    TFileStamp stamp;
    stamp.id = (static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow) ^
               (static_cast<uint64_t>(info.dwVolumeSerialNumber) << 40);
    stamp.size = static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    stamp.modified = static_cast<int64_t>(static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32 |
                                          info.ftLastWriteTime.dwLowDateTime);
    return stamp;
}

bool TLockedFile::ReadAll(std::string &contents) const {
    contents.clear();
    if (!Locked()) return false;
    if (file_ == -1) return true;
    char chunk[65536];
    uint64_t offset = 0;
    for (;;) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        if (!ReadFile(AsHandle(file_), chunk, sizeof chunk, &got, &at)) return GetLastError() == ERROR_HANDLE_EOF;
        if (got == 0) return true;
        contents.append(chunk, got);
        offset += got;
    }
}

bool TLockedFile::ReadAt(uint64_t offset, size_t size, std::string &bytes) const {
    bytes.assign(size, '\0');
    if (file_ == -1) return false;
    size_t done = 0;
    while (done < size) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset + done);
        at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
        DWORD got = 0;
        if (!ReadFile(AsHandle(file_), bytes.data() + done, static_cast<DWORD>(size - done), &got, &at) || got == 0)
            return false;
        done += got;
    }
    return true;
}

bool TLockedFile::WriteInPlace(uint64_t offset, std::string_view bytes) {
    if (!Locked() || file_ == -1 || readOnly_) return false;
    return WriteAllAt(AsHandle(file_), bytes, offset);
}

bool TLockedFile::Replace(std::string_view contents) {
    if (!Locked() || readOnly_) return false;
    std::string temporary = path_ + ".tmp";
    HANDLE out = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    if (out == INVALID_HANDLE_VALUE) return false;
    bool written = WriteAllAt(out, contents, 0);
    CloseHandle(out);
    // Our own handle would keep the old file from being replaced.
    CloseFile();
    bool moved = written && MoveFileExA(temporary.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING);
    if (!moved) DeleteFileA(temporary.c_str());
    OpenFile();
    return moved;
}

}  // namespace vadrel::platform
