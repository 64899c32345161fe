/*
 * Does the same work as the POSIX half through the Win32 file and console calls. Handles come from
 * one helper that sets the sharing mode, and each is closed before its function returns, so none
 * is held between looks. A stop request arrives either as a console event or as a C signal; both
 * handlers set the same flag, which StopRequested reads.
 */
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <csignal>

#include "tape/tape_os.h"

namespace vadrel::console {
namespace {

// Atomic because Windows runs a console control handler on a thread of its own, while the tape
// reads the flag from another.
std::atomic<bool> g_stopRequested{false};

BOOL WINAPI OnConsoleControl(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
        g_stopRequested = true;
        return TRUE;
    }
    // FALSE passes other events, such as logoff, on to the next handler.
    return FALSE;
}

void OnStopSignal(int) { g_stopRequested = true; }

HANDLE OpenShared(const std::string &path) {
    // Shared for writing and deleting, so that the host goes on appending,
    // and may delete or replace the log, while the tape reads it.
    return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

std::optional<TapeFileState> ProbeTapeFile(const std::string &path) {
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &attributes) ||
        (attributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    TapeFileState state;
    // Sizes come as two 32-bit halves: high 1 and low 5 make 4294967301.
    state.size = (static_cast<uint64_t>(attributes.nFileSizeHigh) << 32) | attributes.nFileSizeLow;
    // Counted in steps of 100 nanoseconds, not in the nanoseconds of the POSIX half, so the value
    // serves for comparison with another probe only.
    state.modified = static_cast<int64_t>((static_cast<uint64_t>(attributes.ftLastWriteTime.dwHighDateTime) << 32) |
                                          attributes.ftLastWriteTime.dwLowDateTime);
    // The file's identity needs a handle; the creation time stands in for it
    // when the file cannot be opened.
    state.id = (static_cast<uint64_t>(attributes.ftCreationTime.dwHighDateTime) << 32) |
               attributes.ftCreationTime.dwLowDateTime;
    HANDLE file = OpenShared(path);
    if (file != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION information;
        if (GetFileInformationByHandle(file, &information)) {
            // The file index takes over from the creation time set above; if the handle or the
            // query fails, that time stays as the id.
            state.id = (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
        }
        CloseHandle(file);
    }
    return state;
}

TapeRead ReadTapeBytes(const std::string &path, uint64_t offset, char *buffer, size_t limit, size_t &got) {
    got = 0;
    HANDLE file = OpenShared(path);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        // A missing directory counts as Missing just like a missing file; any other error is
        // Failed.
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? TapeRead::Missing : TapeRead::Failed;
    }
    TapeRead result = TapeRead::Ok;
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(file, position, nullptr, FILE_BEGIN)) {
        result = TapeRead::Failed;
    } else {
        while (got < limit) {
            // ReadFile takes a 32-bit count, so a larger `limit` goes in steps: 2.5 MiB is asked
            // for as 1, 1 and 0.5 MiB when each read comes back full.
            DWORD want = static_cast<DWORD>(std::min<size_t>(limit - got, 1u << 20));
            DWORD read = 0;
            if (!ReadFile(file, buffer + got, want, &read, nullptr)) {
                result = TapeRead::Failed;
                break;
            }
            // Success with zero bytes is the end of the file, so the result stays Ok.
            if (read == 0) break;
            got += read;
        }
    }
    CloseHandle(file);
    return result;
}

TapeRead ReadTapeFile(const std::string &path, uint64_t offset, size_t limit, std::string &bytes) {
    size_t start = bytes.size();
    bytes.resize(start + limit);
    size_t got = 0;
    TapeRead result = ReadTapeBytes(path, offset, bytes.data() + start, limit, got);
    bytes.resize(start + got);
    return result;
}

bool ReplaceTapeFile(const std::string &from, const std::string &to) {
    // Without MOVEFILE_REPLACE_EXISTING the move would fail whenever `to` exists;
    // MOVEFILE_WRITE_THROUGH holds the return until the move is on disk.
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void CatchStopRequests() {
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
}

bool StopRequested() { return g_stopRequested; }

}  // namespace vadrel::console
