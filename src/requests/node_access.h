// Read-only access to a request document's nodes. Names are matched without
// regard to case by upper-casing the ASCII letters a to z only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "requests/node_tree.h"
#include "requests/request_document.h"
#include "text/ascii_text.h"

namespace vadrel {

const TNode *GetRootElement(const TRequestDocument &document);

// The value of the first attribute whose name matches; empty when absent.
// The text lives as long as the document.
std::string_view GetAttrText(const TNode &node, std::string_view name);

// The attribute read in the integer syntax; the default when it is absent,
// empty or not an integer.
int64_t GetAttrInt64(const TNode &node, std::string_view name, int32_t defaultValue);

bool NodeNameIs(const TNode &node, std::string_view name);

}  // namespace vadrel
