// The exchange log: one block per accepted request, appended to
// "VadrelTestingDriver.log" in the host's directory.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"
#include "requests/request_document.h"

namespace vadrel {

// A block's first line: its name, a blank and 65 hyphens, CR LF.
std::string ComposeExchangeLogHeading(std::string_view name);

// The whole block: the entry point's name, a blank and 65 hyphens, CR LF, the
// request's source text, and an empty line.
std::string ComposeExchangeLogBlock(std::string_view entryPoint, const TRequestDocument &document);

// Appends bytes that the driver writes to the log in one write, and notes
// where they landed in the call's record. Every write to the log goes
// through here.
platform::TFileStatus AppendExchangeLog(std::string_view bytes);

// Appends the block in one write, so that blocks from different entry points
// never mix; `following` (whole blocks about the same call) goes into the
// same write, right after it. The status says why the log could not be
// opened, created or written; the operation goes on either way, and the host
// is not told.
[[nodiscard]] platform::TFileStatus WriteExchangeLog(std::string_view entryPoint, const TRequestDocument &document,
                                                     std::string_view following = {});

}  // namespace vadrel
