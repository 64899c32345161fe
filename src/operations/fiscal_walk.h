// The walk over a fiscal request: the balance that must come to zero, and
// the document total that the money counters grow by.
#pragma once

#include <cstdint>

#include "operations/fiscal_types.h"
#include "requests/node_tree.h"

namespace vadrel {

struct TWalkResult {
    int32_t Result = 0;  // 0, or 301 when the balance is not zero
    int64_t Total = 0;
};

// Amounts are signed 64-bit money with two's-complement wrap-around;
// quantities are in thousandths. Cash amounts of a "CASHINOUT" document count
// toward the total in the printing pass only.
TWalkResult WalkFiscalDocument(TFiscalDocType type, const TNode *top, bool printing);

// The value of one Item element: an explicit Value wins, then
// PricePerOne x Quantity / 1000 truncated toward zero.
int64_t ItemValue(const TNode &item);

}  // namespace vadrel
