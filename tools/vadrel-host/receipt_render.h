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

#include "script.h"

namespace vadrel::host {

inline constexpr size_t kReceiptWidth = 40;

// `request` is what the call handed the driver (XML text or a file path);
// `result` is the call's result, which a refused document shows at its foot.
// The text is UTF-8, every line ending in "\n".
std::string RenderReceipt(CallKind kind, const std::string &request, std::optional<int32_t> result);

}  // namespace vadrel::host
