// The XML parser underneath request documents. Exactly one back end is built:
// libxml2 on Linux, the platform's MSXML DOM on Windows.
#pragma once

#include <string>
#include <string_view>

#include "requests/node_tree.h"

namespace vadrel {

// Parses `bytes`, which begin with an XML declaration that names their
// encoding, with no validation, no external resources and no whitespace-only
// text nodes, and copies the document into `tree` (the declaration itself
// left out). False when the bytes are not a well-formed document in that
// encoding; `tree` is then to be discarded.
bool ParseXmlDocument(std::string_view bytes, TNodeTree &tree);

// Why this thread's last ParseXmlDocument failed, in the parser's own words
// with the line it stopped at; empty when the parser does not say.
std::string LastParseProblem();

}  // namespace vadrel
