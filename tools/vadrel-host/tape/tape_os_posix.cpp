/*
 * Probes, reads and replaces files through POSIX calls, and turns stop signals into a flag. Each
 * read opens the path afresh and closes it before returning, so no descriptor is held between
 * looks and the next read sees whatever file the path names by then. The stop flag is the one
 * piece of state kept between calls.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "tape/tape_os.h"

namespace vadrel::console {
namespace {

volatile sig_atomic_t g_stopRequested = 0;

void OnStopSignal(int) { g_stopRequested = 1; }

}  // namespace

std::optional<TapeFileState> ProbeTapeFile(const std::string &path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    TapeFileState state;
    // The device number moves up to bit 48: inode 5 on device 2 gives 0x0002000000000005.
    state.id = static_cast<uint64_t>(info.st_ino) ^ (static_cast<uint64_t>(info.st_dev) << 48);
    state.size = static_cast<uint64_t>(info.st_size);
    state.modified = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return state;
}

TapeRead ReadTapeBytes(const std::string &path, uint64_t offset, char *buffer, size_t limit, size_t &got) {
    got = 0;
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the check below then
    // refuses it as Failed.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? TapeRead::Missing : TapeRead::Failed;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return TapeRead::Failed;
    }
    TapeRead result = TapeRead::Ok;
    while (got < limit) {
        ssize_t n = pread(fd, buffer + got, limit - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result = TapeRead::Failed;
            break;
        }
        // End of file is no failure: the result stays Ok with `got` below `limit`.
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    return result;
}

TapeRead ReadTapeFile(const std::string &path, uint64_t offset, size_t limit, std::string &bytes) {
    size_t start = bytes.size();
    bytes.resize(start + limit);
    size_t got = 0;
    TapeRead result = ReadTapeBytes(path, offset, bytes.data() + start, limit, got);
    // Trims to what came, also after a failure, so the caller's earlier bytes stay intact.
    bytes.resize(start + got);
    return result;
}

bool ReplaceTapeFile(const std::string &from, const std::string &to) { return rename(from.c_str(), to.c_str()) == 0; }

void CatchStopRequests() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool StopRequested() { return g_stopRequested != 0; }

}  // namespace vadrel::console
