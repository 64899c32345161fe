// Prints a fiscal or non-fiscal request as a plain-text receipt, the way the
// emulated device would put it on paper: items with quantities, prices and
// discounts, payments and the total, text lines, bar codes, pauses.
//
// The request is read with the driver's own request loader, so names match
// without regard to case, amounts take the same defaults and the total is the
// one the driver adds to its counters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "requests/node_tree.h"
#include "script/script.h"

namespace vadrel::console {

inline constexpr size_t kReceiptWidth = 40;

// What the paper shows, for tools: texts in UTF-8, amounts as the driver
// counts them.
struct SlipDiscount {
    std::string name;
    int64_t value = 0;
};
struct SlipItem {
    std::string name;
    std::optional<int64_t> price;  // PricePerOne, when the item has one
    int64_t quantity = 1000;       // thousandths
    int64_t value = 0;
    std::vector<SlipDiscount> discounts;
};
struct SlipPayment {
    std::string type;  // TypeIndex as written; empty for cash in and out
    int64_t value = 0;
};
struct SlipFacts {
    std::string title;       // the heading the paper shows
    std::string docType;     // a fiscal document's DocType as written
    std::string reportType;  // REPORT documents: the ReportType, upper-cased
    std::vector<SlipItem> items;
    std::vector<SlipDiscount> discounts;  // on the whole receipt
    std::vector<SlipPayment> payments;    // payments, or the cash put in and taken out
    std::optional<int64_t> total;         // receipts before payment, and cash in and out
    int64_t unpaid = 0;                   // what the payments left open; below 0 overpaid
    std::vector<std::string> lines;       // printed text lines
    std::vector<std::string> barCodes;
};

struct Slip {
    std::string text;  // the paper, UTF-8, every line ending in "\n"
    SlipFacts facts;
};

// One fiscal or non-fiscal document, from its parsed top element (null for a
// request that did not load); a `result` other than 0 is shown at its foot.
Slip RenderSlip(CallKind kind, const TNode *top, std::optional<int32_t> result);

// `request` is what the call handed the driver (XML text or a file path);
// `result` is the call's result, which a refused document shows at its foot.
// The text is UTF-8, every line ending in "\n".
std::string RenderReceipt(CallKind kind, const std::string &request, std::optional<int32_t> result);

}  // namespace vadrel::console
