// Request loading and the node accessors on any bytes. A document that loads
// has one of the two declarations in front, CR LF line ends and no NUL; every
// node can be read through every accessor; the integer syntax agrees with
// itself at both widths.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "request_path_filter.h"
#include "requests/integer_text.h"
#include "requests/node_access.h"
#include "requests/request_document.h"

using namespace vadrel;

namespace {

bool StartsWith(const std::string &text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

void CheckSource(const std::string &source) {
    FUZZ_REQUIRE(StartsWith(source, std::string(kUtf8Declaration) + "\r\n") ||
                 StartsWith(source, std::string(kWindows1251Declaration) + "\r\n"));
    FUZZ_REQUIRE(source.find('\0') == std::string::npos);
    for (size_t i = 0; i < source.size(); ++i) {
        if (source[i] == '\r') FUZZ_REQUIRE(i + 1 < source.size() && source[i + 1] == '\n');
        if (source[i] == '\n') FUZZ_REQUIRE(i > 0 && source[i - 1] == '\r');
    }
    FUZZ_REQUIRE(source.size() >= 2 && source.compare(source.size() - 2, 2, "\r\n") == 0);
}

// Every node, depth first, without recursion: a request may nest deeply.
void WalkEveryNode(const TNode *root) {
    static const char *const kNames[] = {"DocType",     "Value", "PricePerOne", "Quantity",  "Name",
                                         "StringValue", "MSecs", "ReportType",  "RateValue", ""};
    std::vector<const TNode *> pending;
    for (const TNode *top = root; top; top = top->NextSibling) pending.push_back(top);
    size_t visited = 0;
    while (!pending.empty()) {
        const TNode *node = pending.back();
        pending.pop_back();
        ++visited;
        for (const char *name : kNames) {
            std::string_view text = GetAttrText(*node, name);
            int64_t value = GetAttrInt64(*node, name, -7);
            // An attribute that is absent or no integer gives the default.
            if (!ParseInteger64(text)) FUZZ_REQUIRE(value == -7);
            (void)NodeNameIs(*node, name);
        }
        for (const TAttribute &attribute : node->Attributes) {
            // The first attribute of a name is the one found.
            std::string_view found = GetAttrText(*node, attribute.Name);
            for (const TAttribute &earlier : node->Attributes) {
                if (EqualsIgnoringAsciiCase(earlier.Name, attribute.Name)) {
                    FUZZ_REQUIRE(found == earlier.Value);
                    break;
                }
            }
        }
        FUZZ_REQUIRE(NodeNameIs(*node, UpperAscii(node->Name)));
        for (const TNode *child = node->FirstChild; child; child = child->NextSibling) pending.push_back(child);
    }
    FUZZ_REQUIRE(visited > 0);
}

void CheckIntegers(std::string_view text) {
    auto wide = ParseInteger64(text);
    auto narrow = ParseInteger32(text);
    // What reads at 32 bits reads at 64 bits too, with the same low bits.
    if (narrow) {
        FUZZ_REQUIRE(wide.has_value());
        FUZZ_REQUIRE(static_cast<int32_t>(static_cast<uint64_t>(*wide)) == *narrow);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string request(reinterpret_cast<const char *>(data), size);
    CheckIntegers(request);
    if (NamesOutsideFile(request.c_str())) return 0;

    // Whatever stood before the first "<" is gone (a declaration of the
    // request's own may go with it, leaving what followed it).
    std::string prepared = PrepareRequestText(request.c_str());
    if (request.find("<?xml version") == std::string::npos) FUZZ_REQUIRE(prepared.empty() || prepared.front() == '<');
    std::string composed = ComposeSourceText(kUtf8Declaration, prepared);
    CheckSource(composed);

    std::unique_ptr<TRequestDocument> document = LoadRequestDocument(request.c_str());
    if (!document) return 0;
    CheckSource(document->SourceText());
    const TNode *root = GetRootElement(*document);
    if (root) WalkEveryNode(root);
    return 0;
}
