// Request parsing over the platform's MSXML, used through COM. The bytes go
// in as a byte array so that the declaration in front of them, not our code,
// decides how they are decoded. Every COM object of the parse is released
// before the call returns.
//
// The SAX reader builds the node tree in one pass. The DOM, built whole and
// walked node by node, costs several times as much, and stays the judge
// wherever the two could answer differently: the requests that need it go
// to it directly, and a request that the SAX reader refuses is refused only
// if the DOM refuses it too.
#include "requests/msxml_parsers.h"
#include "requests/request_document.h"
#include "requests/xml_backend.h"

#include "platform/platform.h"

namespace vadrel {
namespace {

// Whether `bytes` hold a sequence that no UTF-8 text holds: a byte that is
// never part of one, a continuation byte without its lead, or a lead without
// its continuation bytes. Finer faults (a surrogate, a long form of a short
// code point) are left to the parser.
bool CannotBeUtf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i++]);
        if (lead < 0x80) continue;
        int following = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
        if (lead < 0xC2 || lead > 0xF4) return true;
        for (; following > 0; --following, ++i) {
            if (i >= bytes.size() || (static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80) return true;
        }
    }
    return false;
}

}  // namespace

bool msxml::NeedsTheDom(std::string_view bytes) {
    // The declaration in front is the parser's own.
    size_t at = bytes.find("?>");
    at = at == std::string_view::npos ? 0 : at + 2;
    while ((at = bytes.find('<', at)) != std::string_view::npos) {
        ++at;
        if (at >= bytes.size()) break;
        // A document type declaration (its entity references and the
        // attributes it supplies by default, which only the DOM tells apart
        // from the request's own text), a CDATA section (Wine's SAX reader
        // drops its text after a line break), and a processing instruction
        // (Wine's SAX reader leaves them out). A comment is read the same by
        // both.
        if (bytes[at] == '?') return true;
        if (bytes[at] == '!' && bytes.substr(at, 3) != "!--") return true;
    }
    // Namespace declarations: Wine's DOM refuses a default namespace and
    // repeats a prefixed declaration beside it.
    return bytes.find("xmlns") != std::string_view::npos;
}

// The component's reasons are not carried out of its parse: the reason a
// request failed is told by its kind alone.
std::string LastParseProblem() { return {}; }

bool ParseXmlDocument(std::string_view bytes, TNodeTree &tree) {
    try {
        // A host may call from a thread that never initialised COM; it is
        // made usable for this call and left as it was found.
        platform::ComponentScope com;
        if (msxml::NeedsTheDom(bytes)) return msxml::ParseWithDom(bytes, tree);
        if (msxml::ParseWithSax(bytes, tree)) return true;
        // Wine's DOM takes some requests that its SAX reader refuses (an
        // undeclared prefix, elements 257 deep). Bytes that cannot be the
        // UTF-8 that they declare are refused by both, and are not parsed
        // again: each Windows-1251 request is first tried as UTF-8.
        if (bytes.starts_with(kUtf8Declaration) && CannotBeUtf8(bytes)) return false;
        tree = TNodeTree();
        return msxml::ParseWithDom(bytes, tree);
    } catch (...) {
        return false;  // out of memory part-way: no document
    }
}

}  // namespace vadrel
