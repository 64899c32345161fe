// A host that registers its device on one thread and sends its requests from
// another, which has done nothing to prepare itself for the XML parser: the
// requests are parsed all the same, and their events reach the callback.
#include <functional>
#include <string>
#include <thread>

#include "driver_fixture.h"

namespace vadrel::test {
namespace {

using WorkerThread = DriverTest;

struct WorkerCall {
    const char *name;
    std::function<int32_t()> call;
    std::vector<Ev> events;  // every event of the call, in order; empty: none
};

TEST_F(WorkerThread, RequestsFromAFreshThreadAreParsed) {
    RegisterOk(1);
    const WorkerCall calls[] = {
        {"fiscal document",
         [] {
             TDeviceStatus status{};
             return VadrelFiscalDocument(1, "<FiscalDocument DocType=\"RECEIPTCOPY\"/>", &status, 0);
         },
         {{1, 10, "The fiscal printing has been successfully completed"}}},
        {"non-fiscal document",
         [] { return VadrelUnfiscalPrint(1, "<Doc><TextLine Text=\"hello\"/></Doc>", 0); },
         {{1, 10, "Start the non-fiscal printing"},
          {1, 10, "The non-fiscal printing has been successfully completed"}}},
        {"programming", [] { return VadrelProgram(1, "<Program/>"); }, {}},
    };
    for (const WorkerCall &c : calls) {
        SCOPED_TRACE(c.name);
        ClearEvents();
        int32_t result = -1;
        std::thread worker([&] { result = c.call(); });
        worker.join();
        EXPECT_EQ(result, 0) << "the request was not parsed on a thread of its own";
        // Only the document's own events: no "Invalid XML parameters".
        EXPECT_EQ(Events(), c.events);
    }
}

// Two workers, each a new thread, one after the other: whatever the first
// left behind on its own thread does not help or hinder the second, and the
// device's counters show both documents.
TEST_F(WorkerThread, EachNewThreadGetsItsRequestParsed) {
    RegisterOk(1);
    const std::string receipt =
        "<FiscalDocument DocType=\"RECEIPT\"><Receipt><Items><Item Name=\"Tea\" Value=\"150\"/></Items>"
        "<Payments><Payment Value=\"150\"/></Payments></Receipt></FiscalDocument>";
    for (int round = 0; round < 2; ++round) {
        int32_t result = -1;
        std::thread worker([&] { result = Fiscal(1, receipt); });
        worker.join();
        EXPECT_EQ(result, 0) << "round " << round;
    }
    TDeviceStatus status{};
    ASSERT_EQ(VadrelGetStatus(1, &status, VADREL_STATUS_GENERAL_MASK | VADREL_STATUS_DOC_NUMBERS), 0);
    EXPECT_EQ(int64_t{status.SaledValue}, 300);
    EXPECT_EQ(int32_t{status.LastReceiptNum}, 2);
}

}  // namespace
}  // namespace vadrel::test
