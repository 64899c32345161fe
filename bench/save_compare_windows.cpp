// Under Wine: one counters save of the driver beside the five private-profile
// writes that a host's own INI code would make for the same keys. Prints the
// median of each and their ratio.
//
//   save_compare [ROUNDS [DEVICES]]
//
// With DEVICES, the counters file first holds that many devices, and the
// driver's steady save and width-change save in it are timed as well.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "counters_file_text.h"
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
    if (argc > 2) {
        const int devices = std::atoi(argv[2]);
        const std::string text = vadrel::bench::CountersFileText(devices);
        HANDLE out =
            CreateFileA(ours.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        CloseHandle(out);
        vadrel::TDeviceCounters many{12, 10, 3, 950, 400};
        const int32_t device = devices / 2 + 1;
        vadrel::SaveCounters(device, many);
        double steady = MedianMicroseconds(rounds, [&](int i) {
            many.LastDocNum = 12 + i % 2;
            vadrel::SaveCounters(device, many);
        });
        double width = MedianMicroseconds(rounds / 4 + 1, [&](int i) {
            many.LastDocNum = i % 2 ? 9 : 10;
            vadrel::SaveCounters(device, many);
        });
        std::printf("steady save, %d devices:     %10.1f us\n", devices, steady);
        std::printf("width-change save, %d devices: %10.1f us\n", devices, width);
        DeleteFileA(ours.c_str());
    }
    std::printf("five private-profile writes:     %10.1f us (median of %d)\n", profile, rounds);
    std::printf("private-profile writes / driver: %10.2f (target >= 5)\n", profile / driver);
    DeleteFileA(ours.c_str());
    DeleteFileA(theirs.c_str());
    return 0;
}
