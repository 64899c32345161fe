// The counters file at scale: files of 1, 1,000, 10,000 and 100,000 devices.
// Each operation of the driver is measured beside the floor of the work it
// cannot avoid, in the same run, and the ratios are printed at the end:
//
//   registration (VadrelInit)       read floor: the file read whole and split into lines
//   first saves, width-change save, rewrite floor: the file written whole to a
//   new-device save                 temporary file and renamed over the old one
//   width-change save,              durable rewrite floor: the same, with the
//   new-device save                 temporary file's data and then the directory
//                                   flushed to the disk, as a replacement must be
//   steady save                     in-place floor: one write of a line in the file
//
// The first save is the first one after another process wrote the file, so
// that what this process knew of it no longer holds: after that process's
// save in place (the file keeps its size), and after its rewrite (it does
// not).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "VadrelTesting.h"
#include "bench_requests.h"
#include "median_reporter.h"
#include "counters_file_text.h"
#include "host_directory/host_directory.h"
#include "storage/counters_file.h"

namespace vadrel::bench {
namespace {

const std::string &CountersPath() {
    static const std::string path = HostFilePath(kCountersFileName);
    return path;
}

void RemoveDriverFiles() {
    for (const char *name : {kCountersFileName, kExchangeLogFileName, kFaultFileName})
        std::remove(HostFilePath(name).c_str());
}

// Writes the file of `devices` devices and answers where the value of
// LastShiftNum1 stands in it (one digit, "3").
size_t WriteCountersFile(int devices) {
    RemoveDriverFiles();
    const std::string text = CountersFileText(devices);
    FILE *out = std::fopen(CountersPath().c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
    return text.find("LastShiftNum1=") + std::string_view("LastShiftNum1=").size();
}

// Another process's save in place: one digit of device 1 changes.
void OtherWriter(size_t offset, int round) {
    int fd = open(CountersPath().c_str(), O_WRONLY | O_CLOEXEC);
    const char digit = round % 2 ? '4' : '3';
    benchmark::DoNotOptimize(pwrite(fd, &digit, 1, static_cast<off_t>(offset)));
    // A time of its own, as a save a moment later would have.
    timespec times[2] = {{0, UTIME_OMIT}, {1000000 + round, 0}};
    futimens(fd, times);
    close(fd);
}

using Clock = std::chrono::steady_clock;

template <class Work> void Timed(benchmark::State &state, Work work) {
    const auto start = Clock::now();
    work();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
}

int Middle(int devices) { return devices / 2 + 1; }

void BM_Registration(benchmark::State &state) {
    const int devices = static_cast<int>(state.range(0));
    const size_t offset = WriteCountersFile(devices);
    const std::string params = DeviceParameters();
    int round = 0;
    for (auto _ : state) {
        OtherWriter(offset, ++round);
        Timed(state, [&] {
            if (VadrelInit(Middle(devices), params.c_str(), nullptr, 0) != 0) state.SkipWithError("refused");
        });
        VadrelDone(Middle(devices));
        // Every registration appends to the exchange log; creating it anew
        // each time would be timed as well.
        if (round % 256 == 0) std::remove(HostFilePath(kExchangeLogFileName).c_str());
    }
    RemoveDriverFiles();
}

void BM_ReadFloor(benchmark::State &state) {
    WriteCountersFile(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Timed(state, [&] {
            int fd = open(CountersPath().c_str(), O_RDONLY | O_CLOEXEC);
            struct stat info {};
            fstat(fd, &info);
            std::string text(static_cast<size_t>(info.st_size), '\0');
            benchmark::DoNotOptimize(read(fd, text.data(), text.size()));
            close(fd);
            std::vector<std::string_view> lines;
            size_t start = 0;
            while (start < text.size()) {
                size_t end = text.find('\n', start);
                if (end == std::string::npos) end = text.size();
                lines.emplace_back(text.data() + start, end - start);
                start = end + 1;
            }
            benchmark::DoNotOptimize(lines.data());
        });
    }
    RemoveDriverFiles();
}

// The save after another process wrote the file.
void BM_FirstSave(benchmark::State &state) {
    const int devices = static_cast<int>(state.range(0));
    const size_t offset = WriteCountersFile(devices);
    TDeviceCounters counters{12, 10, 3, 950, 400};
    int round = 0;
    for (auto _ : state) {
        OtherWriter(offset, ++round);
        counters.LastDocNum = counters.LastDocNum == 12 ? 13 : 12;
        Timed(state, [&] { SaveCounters(Middle(devices), counters); });
    }
    RemoveDriverFiles();
}

// Another process's save that rewrote the file: a value of device 1 one
// digit wider or narrower, the file written whole and renamed over the old.
void OtherRewriter(const std::string &text, size_t offset, int round) {
    std::string changed = text;
    if (round % 2) changed.insert(offset, "3");
    const std::string temporary = CountersPath() + ".other";
    FILE *out = std::fopen(temporary.c_str(), "wb");
    std::fwrite(changed.data(), 1, changed.size(), out);
    std::fclose(out);
    std::rename(temporary.c_str(), CountersPath().c_str());
}

// The save after another process rewrote the file: a file of another size,
// whose every key this process has to find again.
void BM_FirstSaveAfterRewrite(benchmark::State &state) {
    const int devices = static_cast<int>(state.range(0));
    const size_t offset = WriteCountersFile(devices);
    const std::string text = CountersFileText(devices);
    // The other process's file holds 12 for the device, this one saves 13.
    const TDeviceCounters counters{13, 10, 3, 950, 400};
    SaveCounters(Middle(devices), counters);
    int round = 0;
    for (auto _ : state) {
        OtherRewriter(text, offset, ++round);
        Timed(state, [&] { SaveCounters(Middle(devices), counters); });
    }
    RemoveDriverFiles();
}

// Values that change width, so the file changes size.
void BM_WidthChangeSave(benchmark::State &state) {
    const int devices = static_cast<int>(state.range(0));
    WriteCountersFile(devices);
    TDeviceCounters counters{12, 10, 3, 950, 400};
    SaveCounters(Middle(devices), counters);
    for (auto _ : state) {
        counters.LastDocNum = counters.LastDocNum == 9 ? 10 : 9;
        Timed(state, [&] { SaveCounters(Middle(devices), counters); });
    }
    RemoveDriverFiles();
}

// Values of the same width, as counters mostly change.
void BM_SteadySave(benchmark::State &state) {
    const int devices = static_cast<int>(state.range(0));
    WriteCountersFile(devices);
    TDeviceCounters counters{12, 10, 3, 950, 400};
    SaveCounters(Middle(devices), counters);
    for (auto _ : state) {
        counters.LastDocNum = counters.LastDocNum == 12 ? 13 : 12;
        Timed(state, [&] { SaveCounters(Middle(devices), counters); });
    }
    RemoveDriverFiles();
}

// A device that the file does not hold yet: its keys are added.
void BM_NewDeviceSave(benchmark::State &state) {
    const int devices = static_cast<int>(state.range(0));
    WriteCountersFile(devices);
    TDeviceCounters counters{12, 10, 3, 950, 400};
    SaveCounters(Middle(devices), counters);
    int next = devices + 1;
    for (auto _ : state) {
        const int device = next++;
        Timed(state, [&] { SaveCounters(device, counters); });
    }
    RemoveDriverFiles();
}

void BM_RewriteFloor(benchmark::State &state) {
    WriteCountersFile(static_cast<int>(state.range(0)));
    const std::string text = CountersFileText(static_cast<int>(state.range(0)));
    const std::string temporary = CountersPath() + ".floor";
    for (auto _ : state) {
        Timed(state, [&] {
            int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            benchmark::DoNotOptimize(write(fd, text.data(), text.size()));
            close(fd);
            rename(temporary.c_str(), CountersPath().c_str());
        });
    }
    RemoveDriverFiles();
}

// The same rewrite made to survive a power cut: the temporary file's data
// on the disk before the rename, and the directory's entry after it. The
// directory is kept open, as the driver keeps it.
void BM_DurableRewriteFloor(benchmark::State &state) {
    WriteCountersFile(static_cast<int>(state.range(0)));
    const std::string text = CountersFileText(static_cast<int>(state.range(0)));
    const std::string temporary = CountersPath() + ".floor";
    const int directory = open(HostDir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (auto _ : state) {
        Timed(state, [&] {
            int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            benchmark::DoNotOptimize(write(fd, text.data(), text.size()));
            benchmark::DoNotOptimize(fdatasync(fd));
            close(fd);
            rename(temporary.c_str(), CountersPath().c_str());
            benchmark::DoNotOptimize(fsync(directory));
        });
    }
    close(directory);
    RemoveDriverFiles();
}

void BM_InPlaceFloor(benchmark::State &state) {
    const size_t offset = WriteCountersFile(static_cast<int>(state.range(0)));
    const std::string line = "LastShiftNum1=3\r\n";
    for (auto _ : state) {
        Timed(state, [&] {
            int fd = open(CountersPath().c_str(), O_WRONLY | O_CLOEXEC);
            benchmark::DoNotOptimize(pwrite(fd, line.data(), line.size(), static_cast<off_t>(offset - 14)));
            close(fd);
        });
    }
    RemoveDriverFiles();
}

void Sizes(benchmark::internal::Benchmark *b) {
    b->Arg(1)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_Registration)->Apply(Sizes);
BENCHMARK(BM_ReadFloor)->Apply(Sizes);
BENCHMARK(BM_FirstSave)->Apply(Sizes);
BENCHMARK(BM_FirstSaveAfterRewrite)->Apply(Sizes);
BENCHMARK(BM_WidthChangeSave)->Apply(Sizes);
BENCHMARK(BM_SteadySave)->Apply(Sizes);
BENCHMARK(BM_NewDeviceSave)->Apply(Sizes);
BENCHMARK(BM_RewriteFloor)->Apply(Sizes);
BENCHMARK(BM_DurableRewriteFloor)->Apply(Sizes);
BENCHMARK(BM_InPlaceFloor)->Apply(Sizes);

void Row(const TMedianReporter &medians, const char *what, const std::string &over, const std::string &under,
         int devices, const char *target) {
    const std::string suffix = "/" + std::to_string(devices);
    const std::optional<double> a = medians.Median(over + suffix);
    const std::optional<double> b = medians.Median(under + suffix);
    if (!a || !b || *b <= 0) return;
    std::printf("  %-22s %9d %12.1f %12.1f %12.2f %12s\n", what, devices, *a, *b, *a / *b, target);
}

void PrintRatios(const TMedianReporter &medians) {
    std::printf("\nCounters file, medians in microseconds and ratios to the floor:\n");
    std::printf("  %-22s %9s %12s %12s %12s %12s\n", "", "devices", "driver", "floor", "ratio", "target");
    for (int devices : {1, 1000, 10000, 100000}) {
        Row(medians, "registration", "BM_Registration", "BM_ReadFloor", devices, "<= 3");
        Row(medians, "first save", "BM_FirstSave", "BM_RewriteFloor", devices, "<= 3");
        Row(medians, "first save, rewritten", "BM_FirstSaveAfterRewrite", "BM_RewriteFloor", devices, "<= 3");
        Row(medians, "width-change save", "BM_WidthChangeSave", "BM_RewriteFloor", devices, "<= 3");
        Row(medians, "new-device save", "BM_NewDeviceSave", "BM_RewriteFloor", devices, "<= 3");
        Row(medians, "width-change, durable", "BM_WidthChangeSave", "BM_DurableRewriteFloor", devices, "");
        Row(medians, "new-device, durable", "BM_NewDeviceSave", "BM_DurableRewriteFloor", devices, "");
        Row(medians, "steady save", "BM_SteadySave", "BM_InPlaceFloor", devices, "");
    }
}

}  // namespace
}  // namespace vadrel::bench

int main(int argc, char **argv) { return vadrel::bench::RunWithMedians(argc, argv, vadrel::bench::PrintRatios); }
