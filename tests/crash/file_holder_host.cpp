// Holds something of a file for a Windows save test, in a process of its own:
//
//   file_holder_host lock PATH          the lock a counters save takes on PATH
//   file_holder_host open PATH SHARING  PATH itself, open for reading, shared
//                                       as SHARING says: "rw" or "rwd"
//
// Writes "held" on its standard output once it holds it, then waits to be
// killed.
#include <windows.h>

#include <cstring>
#include <string>

#include "platform/platform.h"

int main(int argc, char **argv) {
    if (argc < 3) return 2;
    const std::string mode = argv[1], path = argv[2];
    if (mode == "lock") {
        // Never released: the process dies holding it.
        auto *file = new vadrel::platform::TLockedFile(path);
        if (!file->Locked()) return 3;
    } else if (mode == "open" && argc == 4) {
        DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
        if (std::strcmp(argv[3], "rwd") == 0) sharing |= FILE_SHARE_DELETE;
        HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return 3;
    } else {
        return 2;
    }
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "held\n", 5, &written, nullptr);
    Sleep(INFINITE);
    return 0;
}
