// Peak resident memory of the paper tape over a large log (200 MB of
// 10-item receipts by default): the log is streamed, so the peak must stay
// under 50 MB whatever the log's size. Prints the figures; fails above the
// limit.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <streambuf>
#include <string>

#include "platform/platform.h"
#include "tape/tape_command.h"
#include "tape_log_file.h"

namespace {

class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char *, std::streamsize count) override { return count; }
};

long StatusKilobytes(const char *field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::string(field).size(), nullptr, 10);
    }
    return -1;
}

}  // namespace

int main(int argc, char **argv) {
    const long megabytes = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 200;
    const bool json = argc > 2 && std::string(argv[2]) == "json";
    const std::string path = vadrel::platform::HostDirectory() + "tape_memory.log";
    const uint64_t slips = vadrel::bench::WriteReceiptLog(path, static_cast<uint64_t>(megabytes) << 20);
    const long before = StatusKilobytes("VmHWM:");
    NullBuffer nothing;
    std::ostream out(&nothing);
    vadrel::console::TapeCommand command;
    command.sources = {path};
    int status = vadrel::console::RunTape(command, json, out, out);
    const long peak = StatusKilobytes("VmHWM:");
    std::remove(path.c_str());
    std::printf("tape of a %ld MB log (%llu slips, %s): peak resident %ld kB (%ld kB before reading)\n", megabytes,
                static_cast<unsigned long long>(slips), json ? "JSON" : "text", peak, before);
    if (status != 0) return 2;
    return peak < 50 * 1024 ? 0 : 1;
}
