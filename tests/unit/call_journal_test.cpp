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

// The search resumes one byte after a match and takes prefixes too: "count":4 would also be found
// in a count of 40.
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
    // The last run is still held back at this point; without the flush the total below would fall
    // short.
    FlushJournalRuns();
    const std::string text = JournalText();
    // One line per poll would leave fewer than six bytes for each (200,000 / 36,000); some 360
    // lines leave about 550 each.
    EXPECT_LT(text.size(), 200'000u);
    // Every poll is in a line: the first alone, the rest in counted lines of
    // at most ten seconds' worth each.
    uint64_t calls = 0;
    size_t lines = 0;
    // The position moves only at the end of the body, after the assertion: npos + 1 wraps to 0, so
    // a text without a final line end would otherwise be read from the start again without end.
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        const std::string line = text.substr(at, end - at);
        const size_t count = line.find("\"count\":");
        // The quoted key and its colon take 8 characters, and stoull stops at the comma after the
        // digits. A line without a count stands for one call.
        const uint64_t n = count == std::string::npos ? 1 : std::stoull(line.substr(count + 8));
        // Ten seconds at ten calls a second are 100 gaps, so 101 calls when both ends count.
        EXPECT_LE(n, 101u) << line;
        calls += n;
        ++lines;
        at = end + 1;
    }
    EXPECT_EQ(calls, static_cast<uint64_t>(kPolls));
    EXPECT_GE(lines, 360u);
    (void)platform::RemoveFile(HostFilePath(kJournalFileName));
}

// Five equal results give the first line at once and hold the other four as a run. Result 202
// closes that run and adds its own line, three in all, and the text is read before any flush.
TEST(CallJournal, AnotherOutcomeEndsTheRunAndIsWrittenAtOnce) {
    (void)platform::RemoveFile(HostFilePath(kJournalFileName));
    const int64_t start = int64_t{1'800'000'000} * 1'000'000;
    for (int i = 0; i < 5; ++i) JournalCall(Status(start + i, 0));
    JournalCall(Status(start + 10, 202));
    const std::string text = JournalText();
    EXPECT_EQ(CountOf(text, "\n"), 3u) << text;
    EXPECT_EQ(CountOf(text, "\"count\":4"), 1u) << text;
    EXPECT_EQ(CountOf(text, "\"result\":202"), 1u) << text;
    // Comes before the removal, so that nothing still held back lands in a later test's journal.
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
    // With position 0, rfind can match only at the start. The prefix stops before the process
    // number, which differs between runs.
    EXPECT_EQ(line.rfind("{\"time\":\"2000-02-29T00:00:00.000042Z\",\"pid\":", 0), 0u) << line;
    EXPECT_NE(line.find("\"device\":-7,\"result\":301,\"duration_us\":15,"), std::string::npos) << line;
    // The expected letter goes through the same conversion, since byte 0xC0 is a different
    // character in another code page.
    EXPECT_NE(line.find("\"text\":\"Tab\\there \\\"quoted\\\" \\\\ and " + platform::AnsiToUtf8("\xC0") + "\""),
              std::string::npos)
        << line;
    EXPECT_NE(line.find("[{\"kind\":1,\"text\":\"line\\r\\nbreak\"}]"), std::string::npos) << line;
    EXPECT_EQ(line.substr(line.size() - 2), "}\n");
}

// Every field a line can carry, byte for byte: the panel and the console
// read these lines, so their form never changes by accident.
TEST(CallJournal, EveryFieldIsWrittenInItsFixedForm) {
    TCallRecord record;
    record.LastErrorCode = 0;
    record.LastErrorText = "ok\x1f";
    record.DocNum = 2147483647;
    record.ReceiptNum = 0;
    // The hash is padded to 16 hex digits. The two file numbers are joined as unpadded hex,
    // 803-1a2b3c, or give an empty text when both are 0. An offset of 2^64 - 1 is written as the
    // signed -1.
    record.Log = {{0, 1786, 0x00000000000000ffull, 0x803, 0x1a2b3c}, {18446744073709551615ull, 7, 0xfedcba9876543210ull, 0, 0}};
    // 0xD0 opens a two-byte UTF-8 character that has no second byte, so the request is written as
    // <a> without it. The size stays 5000, independent of the text kept.
    record.LoadFailure = TLoadFailure{"Invalid XML parameters", 5000, "<a>\xD0"};
    record.FaultRead = true;
    record.FaultCode = -3;
    record.FaultMessage = "Paper out";
    record.Rules = {{12, 3, true}, {7, 18446744073709551615ull, false}};
    const TJournalEvent events[] = {{0, "a"}, {-2147483647 - 1, ""}};
    TJournalCall call;
    call.Export = "VadrelFiscalDocument";
    call.Device = 2147483647;
    call.Result = -2147483647 - 1;
    call.StartMicros = int64_t{4'102'444'799} * 1'000'000 + 999'999;  // 2099-12-31T23:59:59.999999Z
    call.DurationMicros = 1234567;
    call.Record = &record;
    call.Events = events;
    const std::string who = "\"pid\":" + std::to_string(platform::ProcessId()) +
                            ",\"thread\":" + std::to_string(platform::ThreadId());
    const std::string tail =
        ",\"export\":\"VadrelFiscalDocument\",\"device\":2147483647,\"result\":-2147483648,"
        "\"duration_us\":1234567,\"last_error\":{\"code\":0,\"text\":\"ok\\u001f\"},"
        "\"events\":[{\"kind\":0,\"text\":\"a\"},{\"kind\":-2147483648,\"text\":\"\"}],"
        "\"doc_num\":2147483647,\"receipt_num\":0,"
        "\"log\":[{\"offset\":0,\"length\":1786,\"file\":\"803-1a2b3c\",\"hash\":\"00000000000000ff\"},"
        "{\"offset\":-1,\"length\":7,\"file\":\"\",\"hash\":\"fedcba9876543210\"}],"
        "\"load_failure\":{\"reason\":\"Invalid XML parameters\",\"size\":5000,\"request\":\"<a>\"},"
        "\"fault_read\":{\"set\":true,\"code\":-3,\"message\":\"Paper out\"},"
        "\"scenario\":[{\"line\":12,\"count\":3,\"fired\":true},{\"line\":7,\"count\":-1,\"fired\":false}]}\n";
    EXPECT_EQ(ComposeJournalLine(call), "{\"time\":\"2099-12-31T23:59:59.999999Z\"," + who + tail);
    // The last time is one microsecond before 1970. Truncating division would give second 0 and -1
    // microseconds; the expected text needs rounding down, to second -1 and 999,999 microseconds.
    EXPECT_EQ(ComposeJournalLine(call, 40, int64_t{-1}),
              "{\"time\":\"2099-12-31T23:59:59.999999Z\",\"last\":\"1969-12-31T23:59:59.999999Z\",\"count\":40," +
                  who + tail);

    // The least a line holds, and a fault file that set nothing.
    TCallRecord bare;
    bare.FaultRead = true;
    TJournalCall least;
    least.Export = "VadrelMaxProtocolSupported";
    least.StartMicros = 0;
    least.Record = &bare;
    // Device and result were not set and are left out, while a start and a duration of 0 are still
    // written.
    EXPECT_EQ(ComposeJournalLine(least), "{\"time\":\"1970-01-01T00:00:00.000000Z\"," + who +
                                             ",\"export\":\"VadrelMaxProtocolSupported\",\"duration_us\":0,"
                                             "\"fault_read\":{\"set\":false}}\n");
    // Without a record the fault_read part goes as well; a negative duration is written as it is.
    least.Record = nullptr;
    least.DurationMicros = -5;
    EXPECT_EQ(ComposeJournalLine(least), "{\"time\":\"1970-01-01T00:00:00.000000Z\"," + who +
                                             ",\"export\":\"VadrelMaxProtocolSupported\",\"duration_us\":-5}\n");
}

}  // namespace
}  // namespace vadrel
