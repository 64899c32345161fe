// The counters file against hosts killed at random moments. Two host
// processes share one directory and save their own devices in a loop
// (save_loop_host); both are killed with SIGKILL, many times. After every
// kill the file must read back whole, and every device must hold either the
// counters its host last reported saved or those of the save it was in, all
// five keys from the same save: a save replaces a device's keys in one write.
//
// That promise stands on the file's size. Here the file of 24 devices lies
// within one page, and a write inside one page reaches the file whole even
// when the process dies during it. In a file where a device's changed values
// lie in two pages, each page's part is written whole, and what is promised
// is only that every key holds its old or its new value.
//
// On Windows (under Wine) TerminateProcess plays the part of SIGKILL, and
// the hosts share the file through the save's named mutex instead of a lock
// on the directory: a host killed while it holds the mutex abandons it.
//
// VADREL_KILL_ROUNDS sets the number of rounds (60 unless set; 12 on
// Windows, where every process start under Wine costs about a second).
#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host_directory/host_directory.h"
#include "save_loop.h"

namespace vadrel::test {
namespace {

constexpr int kDevicesPerHost = 12;
// The page within which a write reaches the file in one piece.
constexpr size_t kOnePage = 4096;
constexpr std::array<int32_t, 2> kFirstDevice = {1, 101};

int Rounds() {
    const char *text = std::getenv("VADREL_KILL_ROUNDS");
    int rounds = text ? std::atoi(text) : 0;
#if defined(_WIN32)
    return rounds > 0 ? rounds : 12;
#else
    return rounds > 0 ? rounds : 60;
#endif
}

#if defined(_WIN32)
// The exit code a killed host ends with.
constexpr UINT kKilledExitCode = 0xDEAD;

struct Host {
    HANDLE process = nullptr;
    HANDLE output = nullptr;  // read end of the host's standard output
    std::string before;       // what it wrote before the kill was timed
    bool Started() const { return process != nullptr; }
};

// The save-loop host beside this test's own directory.
std::string HostProgram() { return HostDir() + "..\\save_loop_host\\save_loop_host.exe"; }

Host Start(const std::string &program, int32_t first) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return {};
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::string commandLine = "\"" + program + "\" " + std::to_string(first) + " " + std::to_string(kDevicesPerHost);
    PROCESS_INFORMATION started{};
    BOOL ok = CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                             &started);
    CloseHandle(writeEnd);
    if (!ok) {
        CloseHandle(readEnd);
        return {};
    }
    CloseHandle(started.hThread);
    return {started.hProcess, readEnd, {}};
}

// Some bytes of the host's output; 0 once it has gone.
size_t ReadSome(Host &host, char *buffer, size_t size) {
    DWORD got = 0;
    if (!ReadFile(host.output, buffer, static_cast<DWORD>(size), &got, nullptr)) return 0;
    return got;
}

void Kill(Host &host) { TerminateProcess(host.process, kKilledExitCode); }

// Whether the host ended by the kill; waits for it.
bool EndedByTheKill(Host &host) {
    WaitForSingleObject(host.process, INFINITE);
    DWORD code = 0;
    bool killed = GetExitCodeProcess(host.process, &code) && code == kKilledExitCode;
    CloseHandle(host.process);
    CloseHandle(host.output);
    return killed;
}

void SleepMicroseconds(long microseconds) { Sleep(static_cast<DWORD>(microseconds / 1000)); }
#else
struct Host {
    pid_t pid = -1;
    int output = -1;     // read end of the host's standard output
    std::string before;  // what it wrote before the kill was timed
    bool Started() const { return pid > 0; }
};

std::string HostProgram() { return VADREL_SAVE_LOOP_HOST; }

Host Start(const std::string &program, int32_t first) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        std::string firstText = std::to_string(first), countText = std::to_string(kDevicesPerHost);
        execl(program.c_str(), program.c_str(), firstText.c_str(), countText.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(pipeEnds[1]);
    if (pid < 0) {
        close(pipeEnds[0]);
        return {};
    }
    return {pid, pipeEnds[0], {}};
}

size_t ReadSome(Host &host, char *buffer, size_t size) {
    for (;;) {
        ssize_t got = read(host.output, buffer, size);
        if (got < 0 && errno == EINTR) continue;
        return got > 0 ? static_cast<size_t>(got) : 0;
    }
}

void Kill(Host &host) { kill(host.pid, SIGKILL); }

bool EndedByTheKill(Host &host) {
    int status = 0;
    waitpid(host.pid, &status, 0);
    close(host.output);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

void SleepMicroseconds(long microseconds) {
    timespec wait{microseconds / 1000000, (microseconds % 1000000) * 1000};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}
#endif

// Reads until the host has reported its first save (or has gone).
void AwaitFirstSave(Host &host) {
    char buffer[4096];
    while (host.before.find('\n') == std::string::npos) {
        size_t got = ReadSome(host, buffer, sizeof buffer);
        if (got == 0) return;
        host.before.append(buffer, got);
    }
}

// Everything the host wrote before it died.
std::string Drain(Host &host) {
    std::string text = std::move(host.before);
    char buffer[65536];
    for (;;) {
        size_t got = ReadSome(host, buffer, sizeof buffer);
        if (got == 0) break;
        text.append(buffer, got);
    }
    return text;
}

// The counters file, read strictly: CR LF lines, the two sections once each,
// and only the five keys of the hosts' devices, each once, with a decimal
// value. Nothing when it is not whole.
using FileCounters = std::map<int32_t, std::map<std::string, int64_t>>;

std::optional<FileCounters> ReadWhole(const std::string &text, std::string &why) {
    static const std::map<std::string, std::string> kSectionOf = {{"LastDocNum", "Counters Configuration"},
                                                                  {"LastReceiptNum", "Counters Configuration"},
                                                                  {"LastShiftNum", "Counters Configuration"},
                                                                  {"SaledValue", "Money Counters"},
                                                                  {"CashRegValue", "Money Counters"}};
    FileCounters counters;
    std::map<std::string, int> sectionsSeen;
    std::string section;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            why = "a last line without CR LF";
            return std::nullopt;
        }
        std::string line = text.substr(start, end - start);
        start = end + 2;
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            if (section != "Counters Configuration" && section != "Money Counters") {
                why = "the section line \"" + line + "\"";
                return std::nullopt;
            }
            if (++sectionsSeen[section] > 1) {
                why = "the section " + section + " twice";
                return std::nullopt;
            }
            continue;
        }
        size_t equals = line.find('=');
        size_t digits = equals == std::string::npos ? 0 : line.find_first_of("-0123456789");
        if (equals == std::string::npos || digits == std::string::npos || digits > equals) {
            why = "the line \"" + line + "\"";
            return std::nullopt;
        }
        std::string field = line.substr(0, digits);
        auto expectedSection = kSectionOf.find(field);
        std::string number = line.substr(digits, equals - digits), value = line.substr(equals + 1);
        size_t used = 0;
        int64_t parsedValue = 0;
        int32_t device = 0;
        try {
            device = std::stoi(number, &used);
            if (used != number.size()) throw std::invalid_argument(number);
            parsedValue = std::stoll(value, &used);
            if (used != value.size() || value.empty()) throw std::invalid_argument(value);
        } catch (const std::exception &) {
            why = "the line \"" + line + "\"";
            return std::nullopt;
        }
        if (expectedSection == kSectionOf.end() || expectedSection->second != section ||
            !counters[device].emplace(field, parsedValue).second) {
            why = "the key line \"" + line + "\" in section " + section;
            return std::nullopt;
        }
    }
    return counters;
}

std::optional<SavedCounters> Assemble(const std::map<std::string, int64_t> &keys) {
    if (keys.size() != 5) return std::nullopt;
    return SavedCounters{keys.at("LastDocNum"), keys.at("LastReceiptNum"), keys.at("LastShiftNum"),
                         keys.at("SaledValue"), keys.at("CashRegValue")};
}

std::string Show(const SavedCounters &c) {
    std::ostringstream out;
    out << "{" << c.docs << ", " << c.receipts << ", " << c.shift << ", " << c.saled << ", " << c.cash << "}";
    return out.str();
}

TEST(CountersFileUnderKill, EveryKeyHoldsItsOldOrItsNewValue) {
    const std::string program = HostProgram();
    const std::filesystem::path directory = std::filesystem::path(program).parent_path();
    const std::string file = (directory / kCountersFileName).string();
    std::filesystem::remove(file);
    std::filesystem::remove(file + ".tmp");
    // A directory in place of the exchange log keeps it from growing: the
    // driver's appends fail, and it goes on.
    std::filesystem::create_directory(directory / "VadrelTestingDriver.log");

    const int rounds = Rounds();
    std::random_device seedSource;
    const unsigned seed = seedSource();
    std::mt19937 random(seed);
    std::map<int32_t, std::optional<SavedCounters>> onFile;  // after the last kill; nothing before the first save
    int64_t saves = 0, tornDevices = 0, inFlightLanded = 0;

    for (int round = 0; round < rounds && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round) + " of seed " + std::to_string(seed));
        std::array<Host, 2> hosts;
        for (size_t h = 0; h < hosts.size(); ++h) {
            hosts[h] = Start(program, kFirstDevice[h]);
            ASSERT_TRUE(hosts[h].Started()) << "cannot start " << program;
        }
        // Once both are saving, at any moment of the next 30 ms.
        for (Host &host : hosts) AwaitFirstSave(host);
        SleepMicroseconds(static_cast<long>(random() % 30000));
        Kill(hosts[0]);
        SleepMicroseconds(static_cast<long>(random() % 2000));
        Kill(hosts[1]);

        std::map<int32_t, std::vector<SavedCounters>> reported;
        for (Host &host : hosts) {
            std::string output = Drain(host);
            EXPECT_TRUE(EndedByTheKill(host)) << "a host ended by itself:\n" << output;
            std::istringstream lines(output);
            std::string line;
            while (std::getline(lines, line)) {
                ASSERT_NE(line.rfind("FAIL", 0), 0u) << line;
                std::istringstream fields(line);
                int32_t device;
                SavedCounters c;
                if (fields >> device >> c.docs >> c.receipts >> c.shift >> c.saled >> c.cash)
                    reported[device].push_back(c);
            }
        }

        std::ifstream in(file, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string why;
        std::optional<FileCounters> whole = ReadWhole(text, why);
        ASSERT_TRUE(whole) << "the counters file does not read back whole: " << why << "\n" << text;
        ASSERT_LE(text.size(), kOnePage) << "the file outgrew the page that the one-write promise stands on";

        for (int32_t first : kFirstDevice) {
            for (int32_t device = first; device < first + kDevicesPerHost; ++device) {
                SCOPED_TRACE("device " + std::to_string(device));
                // The host starts from what the file held; each report is the
                // next step from the one before.
                SavedCounters last = onFile[device].value_or(SavedCounters{});
                for (const SavedCounters &step : reported[device]) {
                    ASSERT_EQ(step, NextCounters(last, device))
                        << "from " << Show(last) << " the host went to " << Show(step);
                    last = step;
                    ++saves;
                }
                const SavedCounters next = NextCounters(last, device);
                auto keys = whole->find(device);
                if (keys == whole->end()) {
                    // Never saved: nothing reported, nothing on file before.
                    EXPECT_FALSE(onFile[device]) << "the device's keys are gone";
                    EXPECT_TRUE(reported[device].empty()) << "saved, but no key in the file";
                    continue;
                }
                std::optional<SavedCounters> stored = Assemble(keys->second);
                ASSERT_TRUE(stored) << "the device has " << keys->second.size() << " keys";
                const std::array<std::pair<const char *, std::array<int64_t, 3>>, 5> perKey = {{
                    {"LastDocNum", {stored->docs, last.docs, next.docs}},
                    {"LastReceiptNum", {stored->receipts, last.receipts, next.receipts}},
                    {"LastShiftNum", {stored->shift, last.shift, next.shift}},
                    {"SaledValue", {stored->saled, last.saled, next.saled}},
                    {"CashRegValue", {stored->cash, last.cash, next.cash}},
                }};
                for (const auto &[key, values] : perKey) {
                    EXPECT_TRUE(values[0] == values[1] || values[0] == values[2])
                        << key << " holds " << values[0] << "; its old value is " << values[1] << ", its new one "
                        << values[2];
                }
                if (*stored != last && *stored != next) {
                    ++tornDevices;
                    ADD_FAILURE() << "the device's keys come from two saves: " << Show(*stored) << " on file, "
                                  << Show(last) << " before its last save, " << Show(next) << " after it";
                }
                if (*stored == next && next != last) ++inFlightLanded;
                onFile[device] = *stored;
            }
        }
    }
    std::printf(
        "kill test: %d rounds (seed %u), %lld saves reported, %lld in-flight saves found on file, "
        "%lld devices with keys from two saves\n",
        rounds, seed, static_cast<long long>(saves), static_cast<long long>(inFlightLanded),
        static_cast<long long>(tornDevices));
    EXPECT_EQ(tornDevices, 0);
    // A kill that lands after a save's write and before its report leaves
    // the new counters on file while the host never said so. Finding none in
    // all the rounds means no kill met a save at work (or the saves reach the
    // file only later than the call that made them): the run proved nothing.
#if !defined(_WIN32)
    EXPECT_GT(inFlightLanded, 0) << "no kill landed between a save and its report";
#else
    // Under Wine a round costs seconds and finds such a save about once in
    // six rounds: too few rounds for the check to be sure. The figure is
    // printed above.
#endif
}

}  // namespace
}  // namespace vadrel::test
