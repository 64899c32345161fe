// A request as the driver received it: XML text, or the path of a file that
// holds it, parsed under a declaration of the driver's choosing.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "requests/node_tree.h"

namespace vadrel {

inline constexpr std::string_view kUtf8Declaration = "<?xml version=\"1.0\" encoding =\"utf-8\"?>";
inline constexpr std::string_view kWindows1251Declaration = "<?xml version=\"1.0\" encoding =\"windows-1251\"?>";

class TRequestDocument {
public:
    // The first node after the declaration: normally the document element.
    const TNode *Root() const { return tree_.First(); }
    // The exact bytes that were parsed: the declaration in force, then the
    // request, every line ending in CR LF.
    const std::string &SourceText() const { return source_; }

private:
    friend std::unique_ptr<TRequestDocument> LoadRequestDocument(const char *request,
                                                                 bool (*parse)(std::string_view, TNodeTree &),
                                                                 std::string *whyNot);
    TNodeTree tree_;
    std::string source_;
};

// Null when the request is neither a well-formed document in UTF-8 nor in
// Windows-1251, when it is larger than 4 MiB, or when its entities could add
// more text than the request holds (then the parser never sees it). Never
// throws. With `whyNot`, a request that is not loaded leaves there why, in
// a few words for a person (empty when memory ran out).
std::unique_ptr<TRequestDocument> LoadRequestDocument(const char *request, std::string *whyNot = nullptr);

// The same over another parser than the build's own. Exposed for tests.
using TXmlParser = bool (*)(std::string_view bytes, TNodeTree &tree);
std::unique_ptr<TRequestDocument> LoadRequestDocument(const char *request, TXmlParser parse,
                                                      std::string *whyNot = nullptr);

// The request text as it stands before a declaration is put in front of it:
// a file's contents when the request names a regular file, the bytes before
// the first "<" dropped, and a declaration of its own removed; empty for a
// request larger than 4 MiB. Exposed for tests.
std::string PrepareRequestText(const char *request);

// The request text with the declaration in front, cut at its first NUL, and
// every line ended by CR LF. Exposed for tests.
std::string ComposeSourceText(std::string_view declaration, std::string_view text);

}  // namespace vadrel
