/*
 * Answers lookups on a parsed request by scanning a node's attributes in order; the integer lookup
 * goes through the text one, so both settle on the same attribute.
 */
#include "requests/node_access.h"

#include "requests/integer_text.h"

namespace vadrel {

const TNode *GetRootElement(const TRequestDocument &document) { return document.Root(); }

std::string_view GetAttrText(const TNode &node, std::string_view name) {
    for (const TAttribute &attribute : node.Attributes) {
        if (EqualsIgnoringAsciiCase(attribute.Name, name)) return attribute.Value;
    }
    // An attribute written with an empty value gives the same answer.
    return {};
}

int64_t GetAttrInt64(const TNode &node, std::string_view name, int32_t defaultValue) {
    return ParseInteger64(GetAttrText(node, name)).value_or(defaultValue);
}

bool NodeNameIs(const TNode &node, std::string_view name) { return EqualsIgnoringAsciiCase(node.Name, name); }

}  // namespace vadrel
