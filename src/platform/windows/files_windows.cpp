// Whole-file reads, appends and atomic replacements over the Win32 file API.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "platform/platform.h"
#include "text/ascii_text.h"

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
    void Reset(HANDLE handle) {
        if (valid()) CloseHandle(handle_);
        handle_ = handle;
    }

private:
    HANDLE handle_;
};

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
        bool drive = rest.size() >= 2 && rest[1] == ':' &&
                     ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'));
        bool unc = rest.size() >= 4 && EqualsIgnoringAsciiCase(rest.substr(0, 3), "UNC") &&
                   (rest[3] == '\\' || rest[3] == '/');
        if (!drive && !unc) return true;
    }
    size_t start = path.find_last_of("\\/:");
    std::string_view base = start == std::string_view::npos ? path : path.substr(start + 1);
    base = base.substr(0, base.find('.'));
    while (!base.empty() && (base.back() == ' ' || base.back() == '.')) base.remove_suffix(1);
    for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"}) {
        if (EqualsIgnoringAsciiCase(base, device)) return true;
    }
    if (base.size() == 4 &&
        (EqualsIgnoringAsciiCase(base.substr(0, 3), "COM") || EqualsIgnoringAsciiCase(base.substr(0, 3), "LPT"))) {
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

using Kind = TFileStatus::Kind;

TFileStatus Failure(Kind kind, DWORD error, const std::string &path) {
    return TFileStatus::Failure(kind, static_cast<int>(error), path);
}

Kind KindOf(DWORD error) {
    if (IsNotFound(error)) return Kind::Missing;
    return error == ERROR_ACCESS_DENIED ? Kind::AccessDenied : Kind::Failed;
}

// Opens a regular file for reading. Whatever is not one (a directory, a
// device, a pipe) is never opened: opening a serial port or a pipe has
// effects of its own.
TFileStatus OpenRegularFile(const std::string &path, Handle &file) {
    if (path.empty() || path.find('\0') != std::string::npos) return Failure(Kind::Missing, 0, path);
    if (NamesDevice(path)) return Failure(Kind::NotRegular, 0, path);
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // Request text is tried as a path first; XML is never a valid name.
        DWORD error = GetLastError();
        return Failure(KindOf(error), error, path);
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Failure(Kind::NotRegular, 0, path);
    file.Reset(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid()) {
        DWORD error = GetLastError();
        return Failure(error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Kind::Missing
                       : error == ERROR_ACCESS_DENIED                                 ? Kind::AccessDenied
                                                                                      : Kind::Failed,
                       error, path);
    }
    // Whatever slipped past the name check (a link to a device, say) is
    // caught here, before anything is read from it.
    if (GetFileType(file.get()) != FILE_TYPE_DISK) return Failure(Kind::NotRegular, 0, path);
    return TFileStatus::Success();
}

// Reads up to one byte past `largest`, so that a file that grew since its
// size was taken is still caught.
TFileStatus ReadWhole(HANDLE file, std::string &contents, size_t largest, const std::string &path) {
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0) {
        if (static_cast<uint64_t>(size.QuadPart) > largest) return Failure(Kind::TooLarge, 0, path);
        if (static_cast<uint64_t>(size.QuadPart) > contents.max_size() / 2)
            return Failure(Kind::Failed, ERROR_NOT_ENOUGH_MEMORY, path);
        contents.reserve(static_cast<size_t>(size.QuadPart));
    }
    if (largest == SIZE_MAX) largest = SIZE_MAX - 1;  // room for the one byte past it
    char chunk[65536];
    for (;;) {
        size_t room = largest - contents.size() + 1;
        DWORD got = 0;
        if (!ReadFile(file, chunk, room < sizeof chunk ? static_cast<DWORD>(room) : DWORD{sizeof chunk}, &got, nullptr))
            return Failure(Kind::Failed, GetLastError(), path);
        if (got == 0) return TFileStatus::Success();
        contents.append(chunk, got);
        if (contents.size() > largest) return Failure(Kind::TooLarge, 0, path);
    }
}

}  // namespace

TFileStatus ReadRegularFile(const std::string &path, std::string &contents, size_t largest) {
    contents.clear();
    Handle file(INVALID_HANDLE_VALUE);
    TFileStatus status = OpenRegularFile(path, file);
    if (!status.Ok()) return status;
    try {
        status = ReadWhole(file.get(), contents, largest, path);
    } catch (...) {
        status = Failure(Kind::Failed, ERROR_NOT_ENOUGH_MEMORY, path);
    }
    if (!status.Ok()) {
        contents.clear();
        contents.shrink_to_fit();
    }
    return status;
}

TFileStatus ReadFirstLine(const std::string &path, std::string &line, size_t longest) {
    line.clear();
    Handle file(INVALID_HANDLE_VALUE);
    TFileStatus status = OpenRegularFile(path, file);
    if (!status.Ok()) return status;
    try {
        // Small reads: the line is usually short, and nothing far past its
        // end is ever taken in.
        char chunk[4096];
        while (line.size() < longest) {
            size_t room = longest - line.size();
            DWORD got = 0;
            if (!ReadFile(file.get(), chunk, room < sizeof chunk ? static_cast<DWORD>(room) : DWORD{sizeof chunk}, &got,
                          nullptr)) {
                status = Failure(Kind::Failed, GetLastError(), path);
                break;
            }
            if (got == 0) break;
            const char *end = static_cast<const char *>(std::memchr(chunk, '\n', got));
            line.append(chunk, end ? static_cast<size_t>(end - chunk) + 1 : static_cast<size_t>(got));
            if (end) break;
        }
    } catch (...) {
        status = Failure(Kind::Failed, ERROR_NOT_ENOUGH_MEMORY, path);
    }
    if (!status.Ok()) line.clear();
    return status;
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

TFileStatus AppendToFile(const std::string &path, std::string_view bytes, TAppendPlace *place) {
    // Append-only access makes the system put every write at the end of the
    // file as it then stands, so one WriteFile of a whole block never mixes
    // with a block that another process appends at the same time.
    Hold<PlainLock> hold(AppendLock());
    Handle file(CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        DWORD error = GetLastError();
        return Failure(KindOf(error), error, path);
    }
    // A file takes the whole block in one write; only a full disk or a quota
    // stops it short. The rest is then tried at once, and when that fails
    // too its reason is the one told.
    const uint64_t total = bytes.size();
    while (!bytes.empty()) {
        const DWORD chunk = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!WriteFile(file.get(), bytes.data(), chunk, &written, nullptr)) {
            DWORD error = GetLastError();
            return Failure(KindOf(error), error, path);
        }
        // A write that takes nothing would take nothing again, and gives no
        // reason of its own.
        if (written == 0) return Failure(Kind::Failed, 0, path);
        bytes.remove_prefix(written);
    }
    if (place) {
        // Every write through append-only access lands at the end and moves
        // this handle's position past it; no one else moves that position.
        LARGE_INTEGER end{};
        const LARGE_INTEGER none{};
        place->Offset = SetFilePointerEx(file.get(), none, &end, FILE_CURRENT) && static_cast<uint64_t>(end.QuadPart) >= total
                            ? static_cast<uint64_t>(end.QuadPart) - total
                            : 0;
        place->Device = 0;
        place->Inode = 0;
    }
    return TFileStatus::Success();
}

TFileStatus RemoveFile(const std::string &path) {
    if (DeleteFileA(path.c_str())) return TFileStatus::Success();
    DWORD error = GetLastError();
    return Failure(KindOf(error), error, path);
}

}  // namespace vadrel::platform
