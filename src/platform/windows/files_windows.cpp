// Whole-file reads, appends and atomic replacements over the Win32 file API.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "platform/platform.h"

namespace vadrel::platform {
namespace {

class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (valid()) CloseHandle(handle_);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
    }
    return true;
}

// Whether the name reaches a device instead of a file, so that it is never
// opened: opening a serial port or a pipe has effects of its own (the line
// signals change, the pipe's server sees a client). Win32 keeps the old DOS
// device names in every directory and with any extension ("C:\x\con.xml").
bool NamesDevice(std::string_view path) {
    // "\\.\" and "\\?\" lead into the device namespace; only a drive letter
    // or a UNC share behind them is a file system path.
    if (path.size() >= 4 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/') &&
        (path[2] == '.' || path[2] == '?') && (path[3] == '\\' || path[3] == '/')) {
        std::string_view rest = path.substr(4);
        bool drive = rest.size() >= 2 && rest[1] == ':' && ((rest[0] >= 'A' && rest[0] <= 'Z') ||
                                                            (rest[0] >= 'a' && rest[0] <= 'z'));
        bool unc = rest.size() >= 4 && EqualsIgnoringCase(rest.substr(0, 3), "UNC") &&
                   (rest[3] == '\\' || rest[3] == '/');
        if (!drive && !unc) return true;
    }
    size_t start = path.find_last_of("\\/:");
    std::string_view base = start == std::string_view::npos ? path : path.substr(start + 1);
    base = base.substr(0, base.find('.'));
    while (!base.empty() && (base.back() == ' ' || base.back() == '.')) base.remove_suffix(1);
    for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"}) {
        if (EqualsIgnoringCase(base, device)) return true;
    }
    if (base.size() == 4 && (EqualsIgnoringCase(base.substr(0, 3), "COM") ||
                             EqualsIgnoringCase(base.substr(0, 3), "LPT"))) {
        return base[3] >= '0' && base[3] <= '9';
    }
    return false;
}

bool IsNotFound(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_NOT_READY:
    case ERROR_INVALID_PARAMETER:
        return true;
    default:
        return false;
    }
}

bool ReadWhole(HANDLE file, std::string &contents) {
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0) {
        if (static_cast<uint64_t>(size.QuadPart) > contents.max_size() / 2) return false;
        contents.reserve(static_cast<size_t>(size.QuadPart));
    }
    char chunk[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, chunk, sizeof chunk, &got, nullptr)) return false;
        if (got == 0) return true;
        contents.append(chunk, got);
    }
}

bool WriteWhole(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD chunk = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

// One name per file for the lock that serialises its read-modify-write
// across processes: the full path in upper case, hashed (FNV-1a, 64 bits)
// because a mutex name is limited in length and may hold no backslash.
std::string MutexName(const std::string &path) {
    std::string full = path;
    DWORD needed = GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
    if (needed > 0) {
        std::string buffer(needed, '\0');
        DWORD length = GetFullPathNameA(path.c_str(), needed, buffer.data(), nullptr);
        if (length > 0 && length < needed) full.assign(buffer.data(), length);
    }
    std::wstring wide;
    if (int length = MultiByteToWideChar(CP_ACP, 0, full.data(), static_cast<int>(full.size()), nullptr, 0);
        length > 0) {
        wide.resize(static_cast<size_t>(length));
        MultiByteToWideChar(CP_ACP, 0, full.data(), static_cast<int>(full.size()), wide.data(), length);
        CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
    }
    uint64_t hash = 0xcbf29ce484222325ull;
    for (wchar_t unit : wide) {
        for (int shift = 0; shift < 16; shift += 8) {
            hash ^= static_cast<unsigned char>(static_cast<uint16_t>(unit) >> shift);
            hash *= 0x100000001b3ull;
        }
    }
    static const char kDigits[] = "0123456789abcdef";
    std::string name = "Local\\VadrelTestingDrv-";
    for (int shift = 60; shift >= 0; shift -= 4) name += kDigits[(hash >> shift) & 0xF];
    return name;
}

// Holds a named mutex; released on every way out of the scope.
class HeldMutex {
public:
    explicit HeldMutex(const std::string &name) : mutex_(CreateMutexA(nullptr, FALSE, name.c_str())) {
        if (!mutex_.valid()) return;
        // A holder that died mid-update left the old or the new file whole,
        // since the file is only ever replaced by a rename: carry on. The wait
        // is bounded so that a hung process elsewhere cannot hang this host;
        // the counters are then not saved, as when the file cannot be written.
        DWORD waited = WaitForSingleObject(mutex_.get(), 10000);
        held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    }
    ~HeldMutex() {
        if (held_) ReleaseMutex(mutex_.get());
    }
    HeldMutex(const HeldMutex &) = delete;
    HeldMutex &operator=(const HeldMutex &) = delete;
    bool held() const { return held_; }

private:
    Handle mutex_;
    bool held_ = false;
};

// A virus scanner or an indexer may hold the target open for a moment
// without sharing deletion; a few short retries get past it.
bool ReplaceWith(const std::string &temporary, const std::string &path) {
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
        DWORD error = GetLastError();
        if (attempt == 4 || (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)) return false;
        Sleep(5);
    }
}

bool UpdateLocked(const std::string &path, bool (*update)(std::string &contents, void *context), void *context) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        // A read-only file stays as it is, as it would for any writer; and a
        // directory of that name is no counters file.
        if (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) return false;
    }
    std::string contents;
    ReadResult read = ReadRegularFile(path, contents);
    if (read != ReadResult::Ok && read != ReadResult::Missing) return false;
    if (!update(contents, context)) return true;

    std::string temporary = path + ".tmp";
    bool written;
    {
        Handle out(CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                               nullptr));
        if (!out.valid()) return false;
        written = WriteWhole(out.get(), contents);
    }
    if (!written || !ReplaceWith(temporary, path)) {
        DeleteFileA(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

ReadResult ReadRegularFile(const std::string &path, std::string &contents) {
    contents.clear();
    if (path.empty() || path.find('\0') != std::string::npos) return ReadResult::Missing;
    if (NamesDevice(path)) return ReadResult::NotRegular;
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // Request text is tried as a path first; XML is never a valid name.
        return IsNotFound(GetLastError()) ? ReadResult::Missing : ReadResult::Failed;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return ReadResult::NotRegular;
    Handle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid()) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ReadResult::Missing
                                                                               : ReadResult::Failed;
    }
    // Whatever slipped past the name check (a link to a device, say) is
    // caught here, before anything is read from it.
    if (GetFileType(file.get()) != FILE_TYPE_DISK) return ReadResult::NotRegular;
    try {
        if (ReadWhole(file.get(), contents)) return ReadResult::Ok;
    } catch (const std::bad_alloc &) {
    }
    contents.clear();
    contents.shrink_to_fit();
    return ReadResult::Failed;
}

// Serialises this process's appends. Append-only access is meant to put
// every WriteFile at the end of the file as it then stands, but not every
// file system keeps that promise between threads: some find the end first
// and write there after, so two blocks appended at once land on the same
// place and one is lost. Rule: held from opening the file to closing it in
// AppendToFile, and nothing else is taken while it is held.
PlainLock &AppendLock() {
    static PlainLock *lock = new PlainLock();  // lives as long as the module
    return *lock;
}

bool AppendToFile(const std::string &path, std::string_view bytes) {
    // Append-only access makes the system put every write at the end of the
    // file as it then stands, so one WriteFile of a whole block never mixes
    // with a block that another process appends at the same time.
    Hold<PlainLock> hold(AppendLock());
    Handle file(CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return false;
    if (bytes.empty()) return true;
    if (bytes.size() > MAXDWORD) return false;
    DWORD written = 0;
    return WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

bool UpdateFileAtomically(const std::string &path, bool (*update)(std::string &contents, void *context),
                          void *context) {
    try {
        HeldMutex lock(MutexName(path));
        if (!lock.held()) return false;
        return UpdateLocked(path, update, context);
    } catch (...) {
        // out of memory, or the update gave up: the file stays as it was
        return false;
    }
}

}  // namespace vadrel::platform
