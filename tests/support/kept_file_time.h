// The times of a file, taken now and put back after a write, through the
// system's own calls: on Windows the C++ library's file times keep whole
// seconds only, and a time put back through them is not the time taken.
#pragma once

#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace vadrel::test {

// The modification time of a file, to be put back after a write.
class KeptTime {
public:
    explicit KeptTime(const std::string &path) : path_(path) {
#if defined(_WIN32)
        HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        kept_ = file != INVALID_HANDLE_VALUE && GetFileTime(file, nullptr, &accessed_, &written_);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
#else
        struct stat info {};
        kept_ = stat(path.c_str(), &info) == 0;
        times_[0] = info.st_atim;
        times_[1] = info.st_mtim;
#endif
    }
    bool Restore() const { return SetLater(0); }
    // A modification time `seconds` after the kept one: a write that a
    // later tick of the file system's clock stamped, whenever it ran.
    bool SetLater(int seconds) const {
        if (!kept_) return false;
#if defined(_WIN32)
        ULARGE_INTEGER time{};
        time.LowPart = written_.dwLowDateTime;
        time.HighPart = written_.dwHighDateTime;
        time.QuadPart += static_cast<ULONGLONG>(seconds) * 10000000u;
        FILETIME written{time.LowPart, time.HighPart};
        HANDLE file = CreateFileA(path_.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        bool set = SetFileTime(file, nullptr, &accessed_, &written);
        CloseHandle(file);
        return set;
#else
        timespec times[2] = {times_[0], times_[1]};
        times[1].tv_sec += seconds;
        return utimensat(AT_FDCWD, path_.c_str(), times, 0) == 0;
#endif
    }

private:
    std::string path_;
    bool kept_ = false;
#if defined(_WIN32)
    FILETIME accessed_{}, written_{};
#else
    timespec times_[2]{};
#endif
};

}  // namespace vadrel::test
