// Resident memory that a registration adds when the counters file holds many
// devices, against the size of the file. Run once per size (memory freed by
// one size would blur the next):
//
//   counters_memory DEVICES
//
// prints the file's size, the resident memory added by the registration and
// the peak during it, and fails when the memory added exceeds 3 times the
// file.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "VadrelTesting.h"
#include "bench_requests.h"
#include "counters_file_text.h"
#include "host_directory/host_directory.h"

namespace {

long StatusKilobytes(const char *field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    }
    return -1;
}

// Starts the peak over from the present resident size.
void ResetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

void RemoveDriverFiles() {
    for (const char *name : {vadrel::kCountersFileName, vadrel::kExchangeLogFileName, vadrel::kFaultFileName})
        std::remove(vadrel::HostFilePath(name).c_str());
}

}  // namespace

int main(int argc, char **argv) {
    const int devices = argc > 1 ? std::atoi(argv[1]) : 100000;
    const std::string params = vadrel::bench::DeviceParameters();
    RemoveDriverFiles();
    // Once without a counters file, so that what every registration loads
    // (the parser, the code page tables) is not counted.
    if (VadrelInit(1, params.c_str(), nullptr, 0) != 0) return 2;
    VadrelDone(1);
    RemoveDriverFiles();

    long fileBytes = 0;
    {
        const std::string text = vadrel::bench::CountersFileText(devices);
        std::ofstream out(vadrel::HostFilePath(vadrel::kCountersFileName), std::ios::binary);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        fileBytes = static_cast<long>(text.size());
    }
    const long before = StatusKilobytes("VmRSS");
    ResetPeak();
    if (VadrelInit(devices / 2 + 1, params.c_str(), nullptr, 0) != 0) return 2;
    const long after = StatusKilobytes("VmRSS");
    const long peak = StatusKilobytes("VmHWM");
    VadrelDone(devices / 2 + 1);
    RemoveDriverFiles();

    const long fileKilobytes = fileBytes / 1024;
    const double ratio = fileKilobytes > 0 ? static_cast<double>(after - before) / fileKilobytes : 0.0;
    std::printf(
        "%7d devices: file %8ld kB; resident added by the registration %8ld kB (%.2f x the file); "
        "peak added %8ld kB\n",
        devices, fileKilobytes, after - before, ratio, peak - before);
    return fileKilobytes < 64 || after - before <= 3 * fileKilobytes ? 0 : 1;
}
