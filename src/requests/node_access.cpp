#include "requests/node_access.h"

#include <algorithm>

#include "requests/integer_text.h"

namespace vadrel {
namespace {

char UpperAsciiChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string UpperAscii(std::string_view text) {
    std::string out(text);
    for (char &c : out) c = UpperAsciiChar(c);
    return out;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (UpperAsciiChar(a[i]) != UpperAsciiChar(b[i])) return false;
    }
    return true;
}

const TNode *GetRootElement(const TRequestDocument &document) { return document.Root(); }

std::string_view GetAttrText(const TNode &node, std::string_view name) {
    for (const TAttribute &attribute : node.attributes) {
        if (EqualsIgnoringAsciiCase(attribute.name, name)) return attribute.value;
    }
    return {};
}

int64_t GetAttrInt64(const TNode &node, std::string_view name, int32_t defaultValue) {
    return ParseInteger64(GetAttrText(node, name)).value_or(defaultValue);
}

bool NodeNameIs(const TNode &node, std::string_view name) { return EqualsIgnoringAsciiCase(node.name, name); }

void RemoveSpaces(std::string &text) { text.erase(std::remove(text.begin(), text.end(), ' '), text.end()); }

}  // namespace vadrel
