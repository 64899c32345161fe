// Request parsing over libxml2: no network, no DTD loading, no entity
// substitution, and no messages on the host's standard error.
//
// The node tree is built straight from the parser's callbacks. Building
// libxml2's own document first and copying it would cost as much again as
// the parse itself, on every request. The tree is the one that document
// would give: whitespace-only text left out, adjacent character data joined,
// entity references in content kept as references, those in attribute values
// expanded.
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/SAX2.h>
#include <libxml/xmlerror.h>

#include <cfenv>
#include <climits>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "requests/entity_budget.h"
#include "requests/xml_backend.h"
#include "text/ascii_text.h"
#include "text/utf8.h"

namespace vadrel {
namespace {

std::string ToAnsi(const xmlChar *text) {
    if (!text) return {};
    return platform::Utf8ToAnsi(reinterpret_cast<const char *>(text));
}

// Puts text into place in the ANSI code page. ASCII text, most of any
// request, goes in as it is, without a converted copy in between.
void AssignAnsi(std::string &out, std::string_view utf8) {
    if (IsAsciiText(utf8)) {
        out.assign(utf8);
    } else {
        out = platform::Utf8ToAnsi(utf8);
    }
}

void AssignName(std::string &out, const xmlChar *prefix, const xmlChar *name) {
    // Most names have no prefix: the converted name is the whole of it.
    if (!prefix) return AssignAnsi(out, name ? reinterpret_cast<const char *>(name) : "");
    out = ToAnsi(prefix);
    out += ':';
    out += ToAnsi(name);
}

bool IsBlankText(std::string_view text) {
    for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    }
    return true;
}

// The state of one parse, reached from the parser context's private pointer.
struct TTreeBuilder {
    TTreeBuilder(xmlParserCtxtPtr parser, TNodeTree &target, size_t requestSize)
            : Owner(parser), Tree(target), Budget(requestSize) {}

    xmlParserCtxtPtr Owner;
    TNodeTree &Tree;
    TEntityBudget Budget;
    std::vector<TNode *> Open;  // the elements being filled, innermost last
    std::string Text;           // character data not yet placed in the tree
    bool Failed = false;

    TNode *Parent() const { return Open.empty() ? nullptr : Open.back(); }

    // The whole request is in the parser's buffer from the start. Near its
    // end the parser would still ask its source for more at every step,
    // growing the buffer each time to be told there is nothing; on a short
    // request that was a tenth of the parse. Once the document element
    // starts, the declaration has been read: a request in UTF-8 needs no
    // conversion, so no later step can need the source, and the parser stops
    // asking. A request read as Windows-1251 goes through a converter, which
    // may still be reading from that source: it keeps it.
    void StopAskingForMore() {
        xmlParserInputPtr input = Owner->input;
        if (Owner->inputNr == 1 && input && input->buf && !input->buf->encoder) input->buf->readcallback = nullptr;
    }

    // Places the character data gathered since the last node, unless it is
    // only whitespace.
    void PlaceText() {
        if (Text.empty()) return;
        if (!IsBlankText(Text)) {
            TNode &node = Tree.Append(Parent());
            node.Kind = NodeKind::Text;
            node.Name = "#text";
            node.Value = platform::Utf8ToAnsi(Text);
        }
        Text.clear();
    }

    TNode &AppendNode(NodeKind kind) {
        PlaceText();
        TNode &node = Tree.Append(Parent());
        node.Kind = kind;
        return node;
    }

    // Expands the references of an attribute value as the parser hands it
    // over: character references are already replaced, except an ampersand,
    // which comes as "&#38;"; entity references come as "&name;". `depth`
    // counts the entities passed through on the way.
    bool ExpandValue(std::string_view value, int depth, std::string &out) {
        if (depth > kDeepestEntity) return false;
        while (!value.empty()) {
            size_t amp = value.find('&');
            std::string_view plain = value.substr(0, amp);
            if (depth > 0 && !Budget.Take(plain.size())) return false;
            out.append(plain);
            if (amp == std::string_view::npos) return true;
            size_t semicolon = value.find(';', amp);
            if (semicolon == std::string_view::npos) return false;  // the parser never hands that over
            std::string_view reference = value.substr(amp + 1, semicolon - amp - 1);
            value.remove_prefix(semicolon + 1);
            if (!reference.empty() && reference[0] == '#') {
                bool hex = reference.size() > 1 && reference[1] == 'x';
                std::string digits(reference.substr(hex ? 2 : 1));
                char *end = nullptr;
                unsigned long codePoint = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
                if (digits.empty() || *end != '\0' || codePoint > 0x10FFFF) return false;
                size_t before = out.size();
                AppendUtf8(out, codePoint);
                if (depth > 0 && !Budget.Take(out.size() - before)) return false;
                continue;
            }
            std::string name(reference);
            const xmlChar *key = reinterpret_cast<const xmlChar *>(name.c_str());
            xmlEntityPtr entity = xmlGetPredefinedEntity(key);
            if (!entity && Owner->myDoc) entity = xmlGetDocEntity(Owner->myDoc, key);
            // An entity whose text the parser did not load adds nothing.
            if (!entity || !entity->content) continue;
            std::string_view content(reinterpret_cast<const char *>(entity->content));
            if (entity->etype == XML_INTERNAL_PREDEFINED_ENTITY) {
                if (depth > 0 && !Budget.Take(content.size())) return false;
                out.append(content);
            } else if (entity->etype == XML_INTERNAL_GENERAL_ENTITY) {
                if (!ExpandValue(content, depth + 1, out)) return false;
            }
        }
        return true;
    }
};

// Whether a callback comes from the parse of an entity's text rather than
// from the request itself. The parser reads an entity's text under a context
// of its own when the entity is first named; that context keeps the parser's
// own handlers, which give the entity the nodes of its text. Without them the
// parser would read the text again at every later reference.
bool ForEntityText(void *context) {
    auto *parser = static_cast<xmlParserCtxtPtr>(context);
    auto *builder = parser ? static_cast<TTreeBuilder *>(parser->_private) : nullptr;
    return !builder || builder->Owner != parser;
}

// The builder of a callback of the request's own parse; null once the
// building has failed.
TTreeBuilder *BuilderOf(void *context) {
    auto *builder = static_cast<TTreeBuilder *>(static_cast<xmlParserCtxtPtr>(context)->_private);
    return builder->Failed ? nullptr : builder;
}

// Runs one step of the building; a step that cannot be completed stops the
// parse, and the request is then not loaded.
template <class Step> void Build(void *context, Step step) {
    TTreeBuilder *builder = BuilderOf(context);
    if (!builder) return;
    bool done = false;
    try {
        done = step(*builder);
    } catch (...) {
        done = false;  // out of memory
    }
    if (!done) {
        builder->Failed = true;
        xmlStopParser(builder->Owner);
    }
}

void OnStartElement(void *context, const xmlChar *localName, const xmlChar *prefix, const xmlChar *uri,
                    int namespaceCount, const xmlChar **namespaces, int attributeCount, int defaultedCount,
                    const xmlChar **attributes) {
    if (ForEntityText(context))
        return xmlSAX2StartElementNs(context, localName, prefix, uri, namespaceCount, namespaces, attributeCount,
                                     defaultedCount, attributes);
    Build(context, [&](TTreeBuilder &builder) {
        if (builder.Open.empty()) builder.StopAskingForMore();
        TNode &node = builder.AppendNode(NodeKind::Element);
        AssignName(node.Name, prefix, localName);
        // Attributes that only the document type supplies are not the request's.
        const int written = attributeCount - defaultedCount;
        node.Attributes = builder.Tree.NewAttributes(static_cast<size_t>(namespaceCount + written));
        size_t next = 0;
        for (int i = 0; i < namespaceCount; ++i) {
            TAttribute &attribute = node.Attributes[next++];
            const xmlChar *nsPrefix = namespaces[2 * i];
            attribute.Name = nsPrefix ? "xmlns:" + ToAnsi(nsPrefix) : "xmlns";
            attribute.Value = ToAnsi(namespaces[2 * i + 1]);
        }
        std::string value;
        for (int i = 0; i < written; ++i) {
            const xmlChar **at = attributes + 5 * i;  // local name, prefix, URI, value start, value end
            TAttribute &attribute = node.Attributes[next++];
            AssignName(attribute.Name, at[1], at[0]);
            std::string_view raw(reinterpret_cast<const char *>(at[3]), static_cast<size_t>(at[4] - at[3]));
            if (raw.find('&') == std::string_view::npos) {
                AssignAnsi(attribute.Value, raw);
                continue;
            }
            value.clear();
            if (!builder.ExpandValue(raw, 0, value)) return false;
            AssignAnsi(attribute.Value, value);
        }
        builder.Open.push_back(&node);
        return true;
    });
}

void OnEndElement(void *context, const xmlChar *localName, const xmlChar *prefix, const xmlChar *uri) {
    if (ForEntityText(context)) return xmlSAX2EndElementNs(context, localName, prefix, uri);
    Build(context, [](TTreeBuilder &builder) {
        builder.PlaceText();
        if (!builder.Open.empty()) builder.Open.pop_back();
        return true;
    });
}

void OnCharacters(void *context, const xmlChar *characters, int length) {
    if (ForEntityText(context)) return xmlSAX2Characters(context, characters, length);
    Build(context, [&](TTreeBuilder &builder) {
        builder.Text.append(reinterpret_cast<const char *>(characters), static_cast<size_t>(length));
        return true;
    });
}

void OnCData(void *context, const xmlChar *characters, int length) {
    if (ForEntityText(context)) return xmlSAX2CDataBlock(context, characters, length);
    Build(context, [&](TTreeBuilder &builder) {
        TNode &node = builder.AppendNode(NodeKind::CData);
        node.Name = "#cdata-section";
        node.Value = platform::Utf8ToAnsi(
            std::string_view(reinterpret_cast<const char *>(characters), static_cast<size_t>(length)));
        return true;
    });
}

// Comments and processing instructions inside the document type belong to
// it, not to the document.
bool InDocumentType(const TTreeBuilder &builder) { return builder.Owner->inSubset != 0; }

void OnComment(void *context, const xmlChar *text) {
    if (ForEntityText(context)) return xmlSAX2Comment(context, text);
    Build(context, [&](TTreeBuilder &builder) {
        if (InDocumentType(builder)) return true;
        TNode &node = builder.AppendNode(NodeKind::Comment);
        node.Name = "#comment";
        node.Value = ToAnsi(text);
        return true;
    });
}

void OnProcessingInstruction(void *context, const xmlChar *target, const xmlChar *data) {
    if (ForEntityText(context)) return xmlSAX2ProcessingInstruction(context, target, data);
    Build(context, [&](TTreeBuilder &builder) {
        if (InDocumentType(builder)) return true;
        TNode &node = builder.AppendNode(NodeKind::ProcessingInstruction);
        node.Name = ToAnsi(target);
        node.Value = ToAnsi(data);
        return true;
    });
}

void OnReference(void *context, const xmlChar *name) {
    if (ForEntityText(context)) return xmlSAX2Reference(context, name);
    Build(context, [&](TTreeBuilder &builder) {
        TNode &node = builder.AppendNode(NodeKind::EntityReference);
        node.Name = ToAnsi(name);
        return true;
    });
}

void OnDocumentType(void *context, const xmlChar *name, const xmlChar *externalId, const xmlChar *systemId) {
    // The parser's own handler records the declarations that follow, so that
    // references to them can be checked and expanded.
    xmlSAX2InternalSubset(context, name, externalId, systemId);
    if (ForEntityText(context)) return;
    Build(context, [&](TTreeBuilder &builder) {
        TNode &node = builder.AppendNode(NodeKind::DocumentType);
        node.Name = ToAnsi(name);
        return true;
    });
}

const xmlSAXHandler &TreeCallbacks() {
    static const xmlSAXHandler handler = [] {
        xmlSAXHandler callbacks;
        std::memset(&callbacks, 0, sizeof callbacks);
        xmlSAXVersion(&callbacks, 2);
        callbacks.startElementNs = OnStartElement;
        callbacks.endElementNs = OnEndElement;
        callbacks.characters = OnCharacters;
        callbacks.ignorableWhitespace = OnCharacters;
        callbacks.cdataBlock = OnCData;
        callbacks.comment = OnComment;
        callbacks.processingInstruction = OnProcessingInstruction;
        callbacks.reference = OnReference;
        callbacks.internalSubset = OnDocumentType;
        return callbacks;
    }();
    return handler;
}

// Some of the parser's complaints (a byte that the declared encoding cannot
// convert, for one) bypass the context's options and go to the generic error
// channel, which prints on the host's standard error. The channel belongs to
// the calling thread and may be the host's own: it is silenced for the parse
// only and then given back.
void Silent(void *, const char *, ...) {}

class TSilencedErrors {
public:
    TSilencedErrors() : handler_(xmlGenericError), context_(xmlGenericErrorContext) {
        xmlSetGenericErrorFunc(nullptr, Silent);
    }
    ~TSilencedErrors() { xmlSetGenericErrorFunc(context_, handler_); }
    TSilencedErrors(const TSilencedErrors &) = delete;
    TSilencedErrors &operator=(const TSilencedErrors &) = delete;

private:
    xmlGenericErrorFunc handler_;
    void *context_;
};

// libxml2 works out its NaN and infinities at start-up by dividing zero by
// zero. A host may have such operations trap (Pascal programs do, by
// default), which would kill it inside its first call; so the start-up runs
// with every floating-point exception masked, and the host's own settings and
// flags are given back afterwards.
struct ParserSetup {
    ParserSetup() {
        std::fenv_t hostEnvironment;
        std::feholdexcept(&hostEnvironment);
        xmlInitParser();
        std::fesetenv(&hostEnvironment);
    }
};

struct ContextDeleter {
    void operator()(xmlParserCtxtPtr context) const {
        if (context->myDoc) xmlFreeDoc(context->myDoc);  // holds only the document type
        context->myDoc = nullptr;
        xmlFreeParserCtxt(context);
    }
};

thread_local std::string t_lastProblem;

// The context of this thread's last request that was read to its end, kept
// for its next one: making a context (its tables and its dictionary of
// names) and freeing it again cost a twentieth of a short receipt's parse.
// libxml2 resets a context for another document; the volume of entity text
// copied is cleared here as well, so that no request is charged for one
// before it. A context whose parse stopped early is never kept, nor one
// whose dictionary grew past a few thousand names.
struct TKeptContext {
    xmlParserCtxtPtr Context = nullptr;
    ~TKeptContext() {
        if (Context) ContextDeleter()(Context);
    }
};
thread_local TKeptContext t_keptContext;
constexpr int kLargestKeptDictionary = 4096;

using TContext = std::unique_ptr<xmlParserCtxt, ContextDeleter>;

TContext ContextFor(std::string_view bytes) {
    TContext context(std::exchange(t_keptContext.Context, nullptr));
    if (context) {
        xmlCtxtReset(context.get());
        context->sizeentcopy = 0;
    } else {
        context.reset(xmlNewParserCtxt());
        if (!context || !context->sax) return nullptr;
    }
    xmlParserInputBufferPtr buffer =
        xmlParserInputBufferCreateMem(bytes.data(), static_cast<int>(bytes.size()), XML_CHAR_ENCODING_NONE);
    if (!buffer) return nullptr;
    xmlParserInputPtr input = xmlNewIOInputStream(context.get(), buffer, XML_CHAR_ENCODING_NONE);
    if (!input) {
        xmlFreeParserInputBuffer(buffer);
        return nullptr;
    }
    // A reset context holds no input, and a context has room for several.
    if (inputPush(context.get(), input) < 0) return nullptr;
    return context;
}

void Keep(TContext context) {
    if (context->myDoc) xmlFreeDoc(context->myDoc);
    context->myDoc = nullptr;
    if (context->nsNr == 0 && xmlDictSize(context->dict) <= kLargestKeptDictionary)
        t_keptContext.Context = context.release();
}

// The parser's first error, as it words it, without its line end.
std::string DescribeProblem(const xmlError &error) {
    std::string text = error.message ? error.message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    if (text.empty()) return {};
    return "line " + std::to_string(error.line) + ": " + text;
}

}  // namespace

std::string LastParseProblem() { return t_lastProblem; }

bool ParseXmlDocument(std::string_view bytes, TNodeTree &tree) {
    static ParserSetup setup;
    t_lastProblem.clear();
    if (bytes.size() > static_cast<size_t>(INT_MAX)) return false;
    if (bytes.empty()) return false;
    TSilencedErrors silenced;
    TContext context = ContextFor(bytes);
    if (!context) return false;
    *context->sax = TreeCallbacks();
    xmlCtxtUseOptions(context.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    TTreeBuilder builder(context.get(), tree, bytes.size());
    context->_private = &builder;
    xmlParseDocument(context.get());
    context->_private = nullptr;
    if (builder.Failed || !context->wellFormed) {
        try {
            t_lastProblem = DescribeProblem(context->lastError);
        } catch (...) {
            t_lastProblem.clear();
        }
        return false;
    }
    builder.PlaceText();  // nothing is left after the root, but keep the tree whole
    Keep(std::move(context));
    return true;
}

}  // namespace vadrel
