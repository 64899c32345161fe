// The call journal's lines and runs, driven with times of the test's own: an
// hour of polling fits in a few hundred lines, and each line says what it
// stands for.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "diagnostics/call_journal.h"
#include "host_directory/host_directory.h"
#include "platform/platform.h"

namespace vadrel {
namespace {

std::string JournalText() {
    std::string text;
    (void)platform::ReadRegularFile(HostFilePath(kJournalFileName), text);
    return text;
}

size_t CountOf(const std::string &text, const std::string &piece) {
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
}

TJournalCall Status(int64_t micros, int32_t result) {
    TJournalCall call;
    call.Export = "VadrelGetStatus";
    call.Device = 1;
    call.Result = result;
    call.StartMicros = micros;
    call.DurationMicros = 2;
    call.Polling = true;
    return call;
}

TEST(CallJournal, AnHourOfPollingTenTimesASecondStaysSmallAndCountsEveryCall) {
    (void)platform::RemoveFile(HostFilePath(kJournalFileName));
    const int64_t start = int64_t{1'800'000'000} * 1'000'000;
    constexpr int kPolls = 36'000;
    for (int i = 0; i < kPolls; ++i) JournalCall(Status(start + int64_t{i} * 100'000, 0));
    FlushJournalRuns();
    const std::string text = JournalText();
    EXPECT_LT(text.size(), 200'000u);
    // Every poll is in a line: the first alone, the rest in counted lines of
    // at most ten seconds' worth each.
    uint64_t calls = 0;
    size_t lines = 0;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        const std::string line = text.substr(at, end - at);
        const size_t count = line.find("\"count\":");
        const uint64_t n = count == std::string::npos ? 1 : std::stoull(line.substr(count + 8));
        EXPECT_LE(n, 101u) << line;
        calls += n;
        ++lines;
        at = end + 1;
    }
    EXPECT_EQ(calls, static_cast<uint64_t>(kPolls));
    EXPECT_GE(lines, 360u);
    (void)platform::RemoveFile(HostFilePath(kJournalFileName));
}

TEST(CallJournal, AnotherOutcomeEndsTheRunAndIsWrittenAtOnce) {
    (void)platform::RemoveFile(HostFilePath(kJournalFileName));
    const int64_t start = int64_t{1'800'000'000} * 1'000'000;
    for (int i = 0; i < 5; ++i) JournalCall(Status(start + i, 0));
    JournalCall(Status(start + 10, 202));
    const std::string text = JournalText();
    EXPECT_EQ(CountOf(text, "\n"), 3u) << text;
    EXPECT_EQ(CountOf(text, "\"count\":4"), 1u) << text;
    EXPECT_EQ(CountOf(text, "\"result\":202"), 1u) << text;
    FlushJournalRuns();
    (void)platform::RemoveFile(HostFilePath(kJournalFileName));
}

TEST(CallJournal, LinesTellTimesAndTextsExactly) {
    TCallRecord record;
    record.LastErrorCode = 301;
    record.LastErrorText = "Tab\there \"quoted\" \\ and \xC0";  // Windows-1251 on Linux, the code page elsewhere
    const TJournalEvent events[] = {{1, "line\r\nbreak"}};
    TJournalCall call;
    call.Export = "VadrelFiscalDocument";
    call.Device = -7;
    call.Result = 301;
    call.StartMicros = int64_t{951'782'400} * 1'000'000 + 42;  // 2000-02-29, a leap day
    call.DurationMicros = 15;
    call.Record = &record;
    call.Events = events;
    const std::string line = ComposeJournalLine(call);
    EXPECT_EQ(line.rfind("{\"time\":\"2000-02-29T00:00:00.000042Z\",\"pid\":", 0), 0u) << line;
    EXPECT_NE(line.find("\"device\":-7,\"result\":301,\"duration_us\":15,"), std::string::npos) << line;
    EXPECT_NE(line.find("\"text\":\"Tab\\there \\\"quoted\\\" \\\\ and " + platform::AnsiToUtf8("\xC0") + "\""),
              std::string::npos)
        << line;
    EXPECT_NE(line.find("[{\"kind\":1,\"text\":\"line\\r\\nbreak\"}]"), std::string::npos) << line;
    EXPECT_EQ(line.back(), '}');
}

}  // namespace
}  // namespace vadrel
