// Load through the exports: worker threads call every entry point for
// several devices while other threads register and release devices of their
// own, and callbacks call back into the driver on the thread that delivers to
// them. Nothing may crash or hang; every event must reach its own device's
// callback exactly once, in its call's order, on the calling thread; the
// counters, the counters file and the exchange log must add up.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../crash/hang_guard.h"
#include "driver_fixture.h"
#include "operations_support.h"

namespace vadrel::test {
namespace {

constexpr int kStableDevices = 4;  // registered for the whole run, on COM1 to COM4
constexpr int kWorkers = 4;
constexpr int kChurners = 2;  // each registers and releases two devices of its own, on COM5 to COM8
constexpr int kSlots = kStableDevices + 2 * kChurners;
constexpr auto kRunTime = std::chrono::seconds(2);
constexpr auto kHangLimit = std::chrono::seconds(180);

int32_t NumberOf(int slot) { return slot < kStableDevices ? 101 + slot : 201 + slot; }
int PortOf(int slot) { return slot + 1; }

// --- What the callbacks see ----------------------------------------------------

struct Seen {
    int slot;  // whose callback received it
    int32_t deviceNumber;
    int32_t kind;
    std::string text;
    bool operator==(const Seen &) const = default;
};

// Events are delivered on the thread of the call that queued them, so each
// thread's list holds exactly the events of its own calls.
struct ThreadRecord {
    std::vector<Seen> seen;
    bool reenter = false;
    int depth = 0;
    int64_t calls = 0;
};
// The record lives on its thread's stack; only the pointer is thread-local,
// so that no thread-local object needs destroying when a thread ends.
thread_local ThreadRecord *t_record = nullptr;

std::mutex g_problemsLock;
std::vector<std::string> g_problems;
std::atomic<int64_t> g_problemCount{0};

void Problem(const std::string &what) {
    ++g_problemCount;
    std::lock_guard<std::mutex> hold(g_problemsLock);
    if (g_problems.size() < 20) g_problems.push_back(what);
}

std::string Describe(const std::vector<Seen> &events) {
    std::ostringstream out;
    for (const Seen &event : events)
        out << " {slot " << event.slot << ", " << event.deviceNumber << ", " << event.kind << ", \"" << event.text
            << "\"}";
    return out.str();
}

// On a fiscal start, a callback asked to re-enter queries its own device
// from inside the delivery.
template <int Slot>
void VADREL_CALL Callback(void *, int32_t deviceNumber, int32_t five, int32_t one, TDrvEvent *event) {
    ThreadRecord *record = t_record;
    if (!record) {
        Problem("an event for device " + std::to_string(deviceNumber) + " on a thread that made no call");
        return;
    }
    record->seen.push_back({Slot, deviceNumber, event->Kind, event->MessageText ? event->MessageText : "(null)"});
    if (five != 5 || one != 1 || event->RecordSize != static_cast<int32_t>(sizeof(TDrvEvent)) || event->Data ||
        event->DataSize != 0)
        Problem("malformed event record for device " + std::to_string(deviceNumber));
    if (event->Kind == 4 && record->reenter && record->depth == 0) {
        ++record->depth;
        TDeviceStatus status{};
        ++record->calls;
        if (VadrelGetStatus(deviceNumber, &status, VADREL_STATUS_DOC_NUMBERS) != 0)
            Problem("re-entered status query failed");
        TLogicError error{};
        ++record->calls;
        VadrelGetLastLogicError(deviceNumber, &error);
        --record->depth;
    }
}

template <size_t... I> constexpr std::array<TDrvCallback, sizeof...(I)> MakeCallbacks(std::index_sequence<I...>) {
    return {&Callback<static_cast<int>(I)>...};
}
constexpr std::array<TDrvCallback, kSlots> kCallbacks = MakeCallbacks(std::make_index_sequence<kSlots>{});

// --- Expected events -----------------------------------------------------------

std::vector<Seen> Expect(int slot, std::initializer_list<std::pair<int32_t, const char *>> events) {
    std::vector<Seen> out;
    for (const auto &[kind, text] : events) out.push_back({slot, NumberOf(slot), kind, text});
    return out;
}

std::vector<Seen> ReceiptEvents(int slot, bool reenter) {
    if (!reenter)
        return Expect(slot,
                      {{4, "Start the fiscal printing"}, {10, "The fiscal printing has been successfully completed"}});
    return Expect(slot, {{4, "Start the fiscal printing"},
                         {10, "Getting the device status"},
                         {10, "The device status has successfully obtained"},
                         {10, "The fiscal printing has been successfully completed"}});
}

// Runs one call with its events collected, and reports a result or events
// other than expected.
template <class Call>
void Check(const char *what, int32_t expectedResult, const std::vector<Seen> &expectedEvents, Call &&call) {
    ThreadRecord &record = *t_record;
    record.seen.clear();
    ++record.calls;
    int32_t result = call();
    if (result != expectedResult)
        Problem(std::string(what) + ": result " + std::to_string(result) + " instead of " +
                std::to_string(expectedResult));
    if (record.seen != expectedEvents)
        Problem(std::string(what) + ": events" + Describe(record.seen) + " instead of" + Describe(expectedEvents));
}

std::string ReceiptRequest(int64_t value, int64_t paid) {
    return "<D DocType=\"RECEIPT\"><Receipt><Items><Item Name=\"Stress\" Value=\"" + std::to_string(value) +
           "\"/></Items><Payments><Payment Value=\"" + std::to_string(paid) + "\"/></Payments></Receipt></D>";
}

// --- Tallies -------------------------------------------------------------------

struct Tally {
    std::atomic<int64_t> money{0};
    std::atomic<int64_t> documents{0};
    std::atomic<int64_t> receipts{0};
};

struct StressRun {
    std::array<Tally, kSlots> tallies;
    std::atomic<int64_t> loggedBlocks{0};
    std::atomic<int64_t> calls{0};
    std::atomic<bool> stop{false};
};

int32_t Receipt(StressRun &run, int slot, int64_t value, bool reenter) {
    std::string request = ReceiptRequest(value, value);
    t_record->reenter = reenter;
    TDeviceStatus status{};
    int32_t result = -1;
    Check("receipt", 0, ReceiptEvents(slot, reenter),
          [&] { return result = VadrelFiscalDocument(NumberOf(slot), request.c_str(), &status, 0); });
    t_record->reenter = false;
    ++run.loggedBlocks;
    if (result == 0) {
        run.tallies[slot].money += value;
        ++run.tallies[slot].documents;
        ++run.tallies[slot].receipts;
    }
    return result;
}

// One call of a randomly chosen kind on one of the devices that stay.
void WorkerStep(StressRun &run, std::mt19937 &random, std::array<TDeviceStatus, kStableDevices> &lastSeen) {
    const int slot = static_cast<int>(random() % kStableDevices);
    const int32_t number = NumberOf(slot);
    switch (random() % 12) {
    case 0:
    case 1:
        Receipt(run, slot, 1 + random() % 100, random() % 3 == 0);
        break;
    case 2: {
        std::string request = ReceiptRequest(10, 9);
        TDeviceStatus status{};
        Check("unbalanced receipt", 301, {}, [&] { return VadrelFiscalDocument(number, request.c_str(), &status, 0); });
        ++run.loggedBlocks;
        break;
    }
    case 3: {
        TDeviceStatus status{};
        int32_t result = -1;
        Check("receipt copy", 0, Expect(slot, {{10, "The fiscal printing has been successfully completed"}}),
              [&] { return result = VadrelFiscalDocument(number, "<D DocType=\"RECEIPTCOPY\"/>", &status, 0); });
        ++run.loggedBlocks;
        if (result == 0) ++run.tallies[slot].documents;
        break;
    }
    case 4: {
        TDeviceStatus status{};
        Check("status", 0,
              Expect(slot, {{10, "Getting the device status"}, {10, "The device status has successfully obtained"}}),
              [&] { return VadrelGetStatus(number, &status, VADREL_STATUS_GENERAL_MASK | VADREL_STATUS_DOC_NUMBERS); });
        // Read under one lock, the counters agree with each other, and they
        // never go back.
        TDeviceStatus &before = lastSeen[slot];
        int64_t saled = status.SaledValue, cash = status.CashRegValue;
        int32_t docs = status.LastDocNum, receipts = status.LastReceiptNum;
        if (saled != cash || receipts > docs)
            Problem("status of device " + std::to_string(number) + " mixes two moments: sales " +
                    std::to_string(saled) + ", cash " + std::to_string(cash));
        if (docs < int32_t{before.LastDocNum} || saled < int64_t{before.SaledValue})
            Problem("counters of device " + std::to_string(number) + " went back");
        before = status;
        break;
    }
    case 5:
        Check("non-fiscal print", 0,
              Expect(slot, {{10, "Start the non-fiscal printing"},
                            {10, "The non-fiscal printing has been successfully completed"}}),
              [&] { return VadrelUnfiscalPrint(number, "<U><TextLine Text=\"Stress\"/></U>", 0); });
        ++run.loggedBlocks;
        break;
    case 6:
        Check("programming", 0, {}, [&] {
            return VadrelProgram(number, "<P><ProgramTaxes><Tax TaxName=\"A\" RateValue=\"1300\"/></ProgramTaxes></P>");
        });
        break;
    case 7: {
        int64_t options = 0;
        char description[256], version[256], statusText[256];
        Check("options", 0,
              Expect(slot, {{10, "Getting the device options"}, {10, "The device options has successfully obtained"}}),
              [&] { return VadrelGetOptions(number, &options, description, 255, version, 255, statusText, 255); });
        if (options != 0x0388DD3F) Problem("options value " + std::to_string(options));
        break;
    }
    case 8: {
        char buffer[64];
        int32_t size = random() % 2 ? 64 : 10;
        if (size == 64) {
            Check("Z-report data", 0,
                  Expect(slot, {{10, "Getting Z-Report data"}, {10, "Z-Report has successfully obtained"}}),
                  [&] { return VadrelGetZReportData(number, buffer, &size); });
        } else {
            Check("Z-report data, small buffer", 304,
                  Expect(slot, {{10, "Getting Z-Report data"}, {1, "Insufficient buffer size"}}),
                  [&] { return VadrelGetZReportData(number, buffer, &size); });
            if (size != 52) Problem("Z-report size " + std::to_string(size));
        }
        break;
    }
    case 9: {
        TLogicError error;
        std::memset(&error, 0xEE, sizeof error);
        Check("last error", 0, {}, [&] {
            VadrelGetLastLogicError(number, &error);
            return 0;
        });
        // The code and its text always belong together.
        int32_t code = error.ErrorCode;
        std::string text(error.ErrorText, error.ErrorTextLength);
        bool matches = (code == 0 && text.empty()) || (code == 304 && text.empty()) ||
                       (code == 301 && text == "Goods price is differ than cash paid");
        if (!matches) Problem("last error " + std::to_string(code) + " with text \"" + text + "\"");
        if (error.HostOwned[0] != 0xEE) Problem("the host's bytes of the last-error record were written");
        break;
    }
    case 10: {
        // A second registration of a number that stays: refused, and told
        // only to the callback it came with.
        std::string params = PortParams("COM9");
        Check("duplicate registration", 1, Expect(slot, {{2, "Driver initializing"}}),
              [&] { return VadrelInit(number, params.c_str(), kCallbacks[slot], 0); });
        ++run.loggedBlocks;
        break;
    }
    default:
        Check("drawer", 0, {}, [&] { return VadrelOpenDrawer(number, 0); });
        Check("customer display", 4, {}, [&] { return VadrelCustomerDisplay(0, 0, 0); });
        Check("protocol", 1, {}, [&] { return VadrelMaxProtocolSupported(); });
        Check("release of a number nobody has", 0, {}, [&] {
            VadrelDone(999);
            return 0;
        });
        break;
    }
}

void Worker(StressRun &run, unsigned seed) {
    ThreadRecord record;
    t_record = &record;
    std::mt19937 random(seed);
    std::array<TDeviceStatus, kStableDevices> lastSeen{};
    while (!run.stop) WorkerStep(run, random, lastSeen);
    run.calls += record.calls;
    t_record = nullptr;
}

// Registers, uses and releases its own two devices over and over; the
// counters each registration loads must be what the last release saved.
void Churner(StressRun &run, int index, unsigned seed) {
    ThreadRecord record;
    t_record = &record;
    std::mt19937 random(seed);
    while (!run.stop) {
        const int slot = kStableDevices + 2 * index + static_cast<int>(random() % 2);
        const int32_t number = NumberOf(slot);
        std::string params = PortParams("COM" + std::to_string(PortOf(slot)));
        int32_t registered = -1;
        Check("registration", 0, Expect(slot, {{2, "Driver initializing"}, {3, "Driver successfully initialized"}}),
              [&] { return registered = VadrelInit(number, params.c_str(), kCallbacks[slot], 0); });
        ++run.loggedBlocks;
        if (registered != 0) continue;

        TDeviceStatus status{};
        Check("status after registration", 0,
              Expect(slot, {{10, "Getting the device status"}, {10, "The device status has successfully obtained"}}),
              [&] { return VadrelGetStatus(number, &status, VADREL_STATUS_GENERAL_MASK | VADREL_STATUS_DOC_NUMBERS); });
        const Tally &tally = run.tallies[slot];
        if (int64_t{status.SaledValue} != tally.money || int64_t{status.LastDocNum} != tally.documents)
            Problem("device " + std::to_string(number) + " registered with sales " +
                    std::to_string(int64_t{status.SaledValue}) + " and " + std::to_string(int32_t{status.LastDocNum}) +
                    " documents; its releases saved " + std::to_string(tally.money.load()) + " and " +
                    std::to_string(tally.documents.load()));
        for (int i = static_cast<int>(random() % 3); i >= 0; --i) Receipt(run, slot, 1 + random() % 100, random() % 2);
        Check("release", 0, {}, [&] {
            VadrelDone(number);
            return 0;
        });
    }
    run.calls += record.calls;
    t_record = nullptr;
}

// The exchange log must consist of whole blocks: a heading, the declaration,
// the request on one line, an empty line.
int64_t CountWholeBlocks(const std::string &log, std::string &firstBad) {
    static const std::string kRule(65, '-');
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find("\r\n", start);
        if (end == std::string::npos) {
            firstBad = "an unterminated last line";
            return -1;
        }
        lines.push_back(log.substr(start, end - start));
        start = end + 2;
    }
    if (lines.size() % 4 != 0) {
        firstBad = std::to_string(lines.size()) + " lines";
        return -1;
    }
    for (size_t i = 0; i < lines.size(); i += 4) {
        const std::string &heading = lines[i];
        bool headingOk = false;
        for (const char *name : {"VadrelInit", "VadrelUnfiscalPrint", "VadrelFiscalDocument"})
            headingOk = headingOk || heading == std::string(name) + " " + kRule;
        bool ok = headingOk && lines[i + 1] == "<?xml version=\"1.0\" encoding =\"utf-8\"?>" &&
                  lines[i + 2].size() > 2 && lines[i + 2].front() == '<' && lines[i + 2].back() == '>' &&
                  lines[i + 2].find("Vadrel") == std::string::npos && lines[i + 3].empty();
        if (!ok) {
            firstBad = "block at line " + std::to_string(i + 1) + ": " + heading;
            return -1;
        }
    }
    return static_cast<int64_t>(lines.size() / 4);
}

using Stress = DriverTest;

TEST_F(Stress, EveryEntryPointFromManyThreadsWhileDevicesComeAndGo) {
    g_problems.clear();
    g_problemCount = 0;
    ThreadRecord record;  // the registrations below deliver on this thread
    t_record = &record;
    for (int slot = 0; slot < kStableDevices; ++slot) {
        std::string params = PortParams("COM" + std::to_string(PortOf(slot)));
        ASSERT_EQ(Register(NumberOf(slot), params, kCallbacks[slot]), 0);
    }

    StressRun run;
    auto start = std::chrono::steady_clock::now();
    {
        HangGuard guard("the stress run", kHangLimit);
        std::vector<std::thread> threads;
        for (int i = 0; i < kWorkers; ++i) threads.emplace_back(Worker, std::ref(run), 1000u + i);
        for (int i = 0; i < kChurners; ++i) threads.emplace_back(Churner, std::ref(run), i, 2000u + i);
        // The run lasts its time, and on a slow machine (an emulated Wine)
        // until every device that stays has had a receipt.
        std::this_thread::sleep_for(kRunTime);
        auto everyDeviceServed = [&run] {
            for (int slot = 0; slot < kStableDevices; ++slot)
                if (run.tallies[slot].receipts == 0) return false;
            return true;
        };
        while (!everyDeviceServed() && g_problemCount == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        run.stop = true;
        for (std::thread &thread : threads) thread.join();
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("stress: %d threads (%d workers, %d registering), %lld calls in %.1f s\n", kWorkers + kChurners,
                kWorkers, kChurners, static_cast<long long>(run.calls.load()), seconds);

    EXPECT_EQ(g_problemCount.load(), 0);
    for (const std::string &problem : g_problems) ADD_FAILURE() << problem;

    // What the receipts added is what the devices show, and what their
    // releases leave in the counters file.
    for (int slot = 0; slot < kStableDevices; ++slot) {
        const Tally &tally = run.tallies[slot];
        TDeviceStatus status{};
        ASSERT_EQ(VadrelGetStatus(NumberOf(slot), &status, VADREL_STATUS_GENERAL_MASK | VADREL_STATUS_DOC_NUMBERS), 0);
        EXPECT_EQ(int64_t{status.SaledValue}, tally.money.load()) << "device " << NumberOf(slot);
        EXPECT_EQ(int64_t{status.CashRegValue}, tally.money.load()) << "device " << NumberOf(slot);
        EXPECT_EQ(int64_t{status.LastDocNum}, tally.documents.load()) << "device " << NumberOf(slot);
        EXPECT_EQ(int64_t{status.LastReceiptNum}, tally.receipts.load()) << "device " << NumberOf(slot);
        EXPECT_GT(tally.receipts.load(), 0) << "device " << NumberOf(slot) << " never got a receipt";
        VadrelDone(NumberOf(slot));
    }
    for (int slot = 0; slot < kSlots; ++slot) {
        const Tally &tally = run.tallies[slot];
        Counters expected{tally.documents.load(), tally.receipts.load(), 0, tally.money.load(), tally.money.load()};
        if (slot >= kStableDevices && tally.documents == 0) continue;  // never saved a receipt
        EXPECT_EQ(FileCounters(NumberOf(slot)), expected) << "device " << NumberOf(slot);
    }

    // The registrations of the devices that stay are logged as well.
    std::string bad;
    EXPECT_EQ(CountWholeBlocks(ReadDriverFile(kExchangeLogFileName), bad), run.loggedBlocks.load() + kStableDevices)
        << bad;
    t_record = nullptr;
}

}  // namespace
}  // namespace vadrel::test
