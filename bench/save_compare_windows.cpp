// Under Wine: one counters save of the driver beside the five private-profile
// writes that a host's own INI code would make for the same keys. Prints the
// median of each and their ratio.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "host_directory/host_directory.h"
#include "storage/counters_file.h"

namespace {

double Now() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

template <class Save> double MedianMicroseconds(int rounds, Save save) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        double start = Now();
        save(i);
        times.push_back((Now() - start) * 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    const std::string ours = vadrel::HostFilePath(vadrel::kCountersFileName);
    const std::string theirs = vadrel::HostDir() + "HostProfile.ini";
    DeleteFileA(ours.c_str());
    DeleteFileA(theirs.c_str());

    vadrel::TDeviceCounters counters{12, 10, 3, 950, 400};
    double driver = MedianMicroseconds(rounds, [&](int i) {
        counters.LastDocNum = 10 + i % 2;  // a value that changes, as after every document
        vadrel::SaveCounters(7, counters);
    });
    double profile = MedianMicroseconds(rounds, [&](int i) {
        const std::string doc = std::to_string(10 + i % 2);
        WritePrivateProfileStringA("Counters Configuration", "LastDocNum7", doc.c_str(), theirs.c_str());
        WritePrivateProfileStringA("Counters Configuration", "LastReceiptNum7", "10", theirs.c_str());
        WritePrivateProfileStringA("Counters Configuration", "LastShiftNum7", "3", theirs.c_str());
        WritePrivateProfileStringA("Money Counters", "SaledValue7", "950", theirs.c_str());
        WritePrivateProfileStringA("Money Counters", "CashRegValue7", "400", theirs.c_str());
    });
    std::printf("counters save (driver):          %10.1f us (median of %d)\n", driver, rounds);
    std::printf("five private-profile writes:     %10.1f us (median of %d)\n", profile, rounds);
    std::printf("private-profile writes / driver: %10.2f (target >= 5)\n", profile / driver);
    DeleteFileA(ours.c_str());
    DeleteFileA(theirs.c_str());
    return 0;
}
