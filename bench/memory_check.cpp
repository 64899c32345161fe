// Resident memory across one million fiscal calls: after the first thousand
// and at the end. Prints both and fails when they differ by more than 1 MB.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "VadrelTesting.h"
#include "bench_requests.h"
#include "platform/platform.h"

namespace {

long ResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

}  // namespace

int main(int argc, char **argv) {
    const long calls = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000000;
    const std::string dir = vadrel::platform::HostDirectory();
    const std::string log = dir + "VadrelTestingDriver.log";
    const std::string ini = dir + "VadrelTestingDrv.ini";
    std::remove(log.c_str());
    std::remove(ini.c_str());
    if (VadrelInit(1, vadrel::bench::DeviceParameters().c_str(), nullptr, 0) != 0) return 2;
    const std::string receipt = vadrel::bench::Receipt(10);
    TDeviceStatus status;
    long after1000 = 0;
    for (long i = 1; i <= calls; ++i) {
        if (VadrelFiscalDocument(1, receipt.c_str(), &status, 0) != 0) return 3;
        if (i % 10000 == 0) std::remove(log.c_str());  // the log is the host's disk, not our memory
        if (i == 1000) after1000 = ResidentKilobytes();
    }
    long end = ResidentKilobytes();
    VadrelDone(1);
    std::remove(log.c_str());
    std::remove(ini.c_str());
    std::printf("resident after 1000 calls: %ld kB; after %ld calls: %ld kB; growth %ld kB\n", after1000, calls, end,
                end - after1000);
    return end - after1000 <= 1024 ? 0 : 1;
}
