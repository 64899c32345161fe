// What the panel says the driver holds, read from the newest lines of the
// call journal: the walk backwards through the file, and the registration,
// fault and rule counts it finds.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "panel/driver_state.h"
#include "panel/journal_tail.h"
#include "panel/process_probe.h"
#include "platform/platform.h"

namespace vadrel::console {
namespace {

// Gives each test a journal path of its own in the temporary directory, with the test's name in
// it. The file exists only once Write was called, and TearDown tolerates its absence.
class JournalFile : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = (std::filesystem::temp_directory_path() /
                 ("vadrel_driver_state_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".jsonl"))
                    .string();
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    // Replaces the whole journal, so the cases of one test do not add up. The stream closes on
    // return, which puts the bytes in the file before a reader opens it.
    void Write(const std::string &bytes) {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    // Collects the lines up to the bound in the order they are handed over. Each is copied, since
    // a string_view does not keep its text alive, and returning true asks for the next one.
    std::vector<std::string> Walk(uint64_t bound) {
        std::vector<std::string> lines;
        WalkJournalBackwards(path_, bound, [&](std::string_view line) {
            lines.emplace_back(line);
            return true;
        });
        return lines;
    }
    std::string path_;
};

TEST_F(JournalFile, WholeLinesComeNewestFirst) {
    struct Case {
        const char *what;
        std::string bytes;
        uint64_t bound;
        std::vector<std::string> lines;
    };
    // The bound counts bytes from the end of the file. In "first\nsecond\nthird\n" the last 10
    // bytes are "ond\nthird\n", so "third" is whole and "ond" is the rest of a cut line. Bytes
    // after the last line end belong to a line still being written and are left out, even when
    // there is nothing else.
    const std::vector<Case> cases = {
        {"three lines", "a\nbb\nccc\n", 100, {"ccc", "bb", "a"}},
        {"a line still being written is left out", "a\nbb\ncc", 100, {"bb", "a"}},
        {"line ends of Windows and empty lines", "a\r\n\r\nb\r\n", 100, {"b", "a"}},
        {"a line that the bound cuts is not handed over", "first\nsecond\nthird\n", 10, {"third"}},
        {"only a line being written", "abc", 100, {}},
        {"nothing", "", 100, {}},
    };
    for (const Case &c : cases) {
        Write(c.bytes);
        EXPECT_EQ(Walk(c.bound), c.lines) << c.what;
    }
}

TEST_F(JournalFile, LinesAcrossManyChunksComeWhole) {
    std::string bytes;
    std::vector<std::string> expected;
    for (int i = 0; i < 20000; ++i) {
        // The length changes from line to line, so the edges of the chunks fall at different
        // places within lines, and now and then close to a line end.
        std::string line = "line " + std::to_string(i) + std::string(static_cast<size_t>(i % 97), 'x');
        bytes += line + "\n";
        // Inserting at the front puts the newest line first, as the walk delivers them.
        expected.insert(expected.begin(), line);
    }
    // A long line being written, longer than a chunk, is left out whole.
    bytes += std::string(200000, 'y');
    Write(bytes);
    EXPECT_EQ(Walk(UINT64_MAX), expected);
    // The walk stops where the reader says.
    size_t seen = 0;
    // The reader returns true for lines one and two and false for the third, so exactly three are
    // seen. Stopping early is still a success of the walk.
    EXPECT_TRUE(WalkJournalBackwards(path_, UINT64_MAX, [&](std::string_view) { return ++seen < 3; }));
    EXPECT_EQ(seen, 3u);
}

// Builds one journal line with its line end. The extra part goes in before the closing brace and
// must bring its own leading comma. Nothing is escaped, so the values must not hold quotes or
// backslashes.
std::string Line(const std::string &time, int pid, const std::string &exportName, int device, int result,
                 const std::string &extra = "") {
    return "{\"time\":\"" + time + "\",\"pid\":" + std::to_string(pid) + ",\"thread\":1,\"export\":\"" +
           exportName + "\",\"device\":" + std::to_string(device) + ",\"result\":" + std::to_string(result) +
           ",\"duration_us\":5" + extra + "}\n";
}

const std::string kRead202 = ",\"fault_read\":{\"set\":true,\"code\":202,\"message\":\"Device not ready\"}";
const std::string kReadNone = ",\"fault_read\":{\"set\":false}";

// Takes the place of the process probe: 99 is a process that ended, all other ids are running. The
// registration time is ignored, so the dates in the journals below do not matter to it.
std::optional<bool> Running(int64_t pid, int64_t) { return pid != 99; }

// The state comes from the newest process that tried to register. Its first registration gives the
// time and the fault that was read, and its later successful registrations and releases change the
// set of devices.
TEST_F(JournalFile, RegistrationAndFaultReadFromTheNewestFirstRegistration) {
    struct Case {
        const char *what;
        std::string journal;
        bool registered;
        std::set<int64_t> devices;
        std::string since;
        std::optional<int64_t> faultCode;  // nothing: no fault read, or none set
    };
    const std::string t1 = "2026-12-18T09:00:00.000001Z", t2 = "2026-12-18T09:00:01.000000Z",
                      t3 = "2026-12-18T09:00:02.000000Z", t4 = "2026-12-18T09:00:03.000000Z";
    // With device 1 registered at t1, device 2 at t2 and device 1 released at t3, the set is {2}
    // while the time stays t1. A registration that failed still supplies time and fault, but adds
    // no device. An ended process keeps its devices in the state, yet Registered says no. When
    // process 11 registers at t3, neither the time nor the fault 202 of process 10 is carried
    // over.
    const std::vector<Case> cases = {
        {"registered, fault read", Line(t1, 10, "VadrelInit", 1, 0, kRead202) + Line(t2, 10, "VadrelGetStatus", 1, 0),
         true, {1}, t1, 202},
        {"released", Line(t1, 10, "VadrelInit", 1, 0, kRead202) + Line(t2, 10, "VadrelDone", 1, 0), false, {}, t1, 202},
        {"a second device stays after the first is released",
         Line(t1, 10, "VadrelInit", 1, 0, kRead202) + Line(t2, 10, "VadrelInit", 2, 0) +
             Line(t3, 10, "VadrelDone", 1, 0),
         true, {2}, t1, 202},
        {"a refused registration of a registered device keeps it",
         Line(t1, 10, "VadrelInit", 1, 0, kReadNone) + Line(t2, 10, "VadrelInit", 1, 200), true, {1}, t1, std::nullopt},
        {"a newer process's first registration is the one in force",
         Line(t1, 10, "VadrelInit", 1, 0, kRead202) + Line(t2, 10, "VadrelDone", 1, 0) +
             Line(t3, 11, "VadrelInit", 3, 0, kReadNone) + Line(t4, 11, "VadrelGetStatus", 3, 0),
         true, {3}, t3, std::nullopt},
        {"a process that ended registers nothing", Line(t1, 99, "VadrelInit", 1, 0, kRead202), false, {1}, t1, 202},
        {"a registration that failed reading the fault", Line(t1, 10, "VadrelInit", 1, 202, kRead202), false, {}, t1,
         202},
        {"no registration in the journal", Line(t1, 10, "VadrelGetStatus", 1, 202), false, {}, "", std::nullopt},
    };
    for (const Case &c : cases) {
        Write(c.journal);
        DriverState state = ReadDriverState(path_, "", kJournalTailBound, &Running);
        // A journal without any registration is known as well: it was read to its beginning, so
        // the absence is certain.
        EXPECT_TRUE(state.journal && state.known) << c.what;
        EXPECT_EQ(state.Registered(), c.registered) << c.what;
        EXPECT_EQ(state.devices, c.devices) << c.what;
        EXPECT_EQ(state.since, c.since) << c.what;
        // No fault read and a read that found none set both become an empty value, so one column
        // of the table covers them.
        std::optional<int64_t> code;
        if (state.faultRead && state.faultRead->set) code = state.faultRead->code;
        EXPECT_EQ(code, c.faultCode) << c.what;
    }
}

// Calls that neither register nor release are skipped unparsed once their
// process was seen: the newest one, a counted run's last call, is the one.
TEST_F(JournalFile, LastSeenIsTheProcessNewestCall) {
    std::string journal = Line("2026-12-18T09:00:00.000000Z", 10, "VadrelInit", 1, 0, kRead202);
    for (int i = 0; i < 50; ++i) journal += Line("2026-12-18T09:00:01.000000Z", 10, "VadrelGetStatus", 1, 0);
    // This line stands for 30 calls, the first at second 2 and the last at second 5. The newest
    // sign of the process is therefore the value of "last", not of "time".
    journal += Line("2026-12-18T09:00:02.000000Z", 10, "VadrelGetStatus", 1, 0,
                    ",\"last\":\"2026-12-18T09:00:05.000000Z\",\"count\":30");
    // Process 11 is newer but never tried to register, so the state stays with process 10, and
    // second 6 must not show up as its last call.
    journal += Line("2026-12-18T09:00:06.000000Z", 11, "VadrelGetStatus", 1, 202);
    Write(journal);
    DriverState state = ReadDriverState(path_, "", kJournalTailBound, &Running);
    EXPECT_EQ(state.lastSeen, "2026-12-18T09:00:05.000000Z");
    EXPECT_EQ(state.pid, 10);
    EXPECT_TRUE(state.Registered());
}

TEST_F(JournalFile, RulesCountOnlyAfterTheScenarioChanged) {
    const std::string before = "2026-12-18T09:00:00.000000Z", changed = "2026-12-18T09:00:01.000000Z";
    Write(Line(before, 10, "VadrelInit", 1, 0, kRead202) +
          Line(before, 10, "VadrelFiscalDocument", 1, 0,
               ",\"scenario\":[{\"line\":1,\"count\":7,\"fired\":true},{\"line\":3,\"count\":4,\"fired\":true}]") +
          Line("2026-12-18T09:00:02.000000Z", 10, "VadrelFiscalDocument", 1, 202,
               ",\"scenario\":[{\"line\":1,\"count\":1,\"fired\":true},{\"line\":2,\"count\":1,\"fired\":false}]") +
          Line("2026-12-18T09:00:03.000000Z", 10, "VadrelFiscalDocument", 1, 0,
               ",\"scenario\":[{\"line\":1,\"count\":2,\"fired\":false}]"));
    DriverState state = ReadDriverState(path_, changed, kJournalTailBound, &Running);
    // Line 3 counted only under the file before this one.
    ASSERT_EQ(state.rules.size(), 2u);
    EXPECT_EQ(state.rules[1].count, 2);
    EXPECT_TRUE(state.rules[1].fired);
    EXPECT_EQ(state.rules[2].count, 1);
    EXPECT_FALSE(state.rules[2].fired);
    // Without a time of change no counts are reported at all.
    EXPECT_TRUE(ReadDriverState(path_, "", kJournalTailBound, &Running).rules.empty());
}

TEST_F(JournalFile, ARegistrationBeyondTheBoundIsUnknown) {
    std::string journal = Line("2026-12-18T09:00:00.000000Z", 10, "VadrelInit", 1, 0, kRead202);
    for (int i = 0; i < 100; ++i) journal += Line("2026-12-18T09:00:01.000000Z", 10, "VadrelGetStatus", 1, 0);
    Write(journal);
    // The 100 status lines are over a hundred bytes each, so 1000 bytes cover fewer than ten of
    // them and the registration lies far outside. The state must then say that it does not know,
    // which differs from knowing that nothing is registered.
    DriverState near = ReadDriverState(path_, "", 1000, &Running);
    EXPECT_FALSE(near.known);
    EXPECT_FALSE(near.Registered());
    EXPECT_TRUE(ReadDriverState(path_, "", kJournalTailBound, &Running).Registered());
    // A journal that does not exist is a third answer, told by its own flag.
    EXPECT_FALSE(ReadDriverState(path_ + ".none", "", kJournalTailBound, &Running).journal);
}

TEST(JournalTime, TurnsIntoUnixSeconds) {
    // The fraction of a second is dropped. The second before 1970 gives -1, so a negative number
    // is a valid time and cannot mark an unreadable one; those give an empty value, as month 13
    // does.
    const std::vector<std::pair<std::string, std::optional<int64_t>>> cases = {
        {"2026-12-18T09:14:03.512044Z", 1797585243},
        {"2000-02-29T12:00:00.000000Z", 951825600},
        {"1970-01-01T00:00:00.000000Z", 0},
        {"1969-12-31T23:59:59.000000Z", -1},
        {"2026-13-01T00:00:00.000000Z", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[time, seconds] : cases) EXPECT_EQ(JournalTimeSeconds(time), seconds) << time;
}

// A process id is used again: only a process that started before the
// registration can be the one that registered.
TEST(ProcessProbe, TellsARunningProcessFromOneThatStartedLater) {
    const int64_t self = static_cast<int64_t>(platform::ProcessId());
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    // This process started before now, so a registration made now can be its own.
    EXPECT_EQ(ProcessRunning(self, now), true);
    EXPECT_EQ(ProcessRunning(self, 0), false);  // this process did not run in 1970
    // On POSIX, kill takes 0 and negative numbers for process groups, so neither can name a single
    // process.
    EXPECT_EQ(ProcessRunning(0, now), false);
    EXPECT_EQ(ProcessRunning(-5, now), false);
}

}  // namespace
}  // namespace vadrel::console
