// Reading a request through the platform's MSXML SAX reader: the reader
// hands each element over with all its attributes in one callback, and the
// node tree is built as the reader goes, with no DOM and no COM object per
// node. The tree is the one that the DOM would give: whitespace-only text
// left out, adjacent character data joined, namespace declarations first
// among the attributes, the XML declaration left out.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <msxml2.h>

#include <string>
#include <vector>

#include "requests/ansi_text.h"
#include "requests/msxml_com.h"
#include "requests/msxml_parsers.h"

namespace vadrel::msxml {
namespace {

// Interfaces of the SAX reader; not every import library has them.
constexpr IID kReaderIid = {0xa4f96ed0, 0xf829, 0x476e, {0x81, 0xc0, 0xcd, 0xc7, 0xbd, 0x2a, 0x08, 0x02}};
constexpr IID kContentHandlerIid = {0x1545cdfa, 0x9e4e, 0x4497, {0xa8, 0xa4, 0x2b, 0xf7, 0xd0, 0x11, 0x2c, 0x44}};
constexpr IID kLexicalHandlerIid = {0x7f85d5f5, 0x47a8, 0x4497, {0xbd, 0xa5, 0x84, 0xba, 0x04, 0x81, 0x9e, 0xa6}};

std::wstring_view View(const wchar_t *text, int length) {
    return text && length > 0 ? std::wstring_view(text, static_cast<size_t>(length)) : std::wstring_view();
}

// Receives the reader's callbacks for one parse and builds the tree. It
// lives on the parser's stack and outlives the reader, which holds it only
// while it parses: its reference count is not kept.
class TSaxTreeBuilder final : public ISAXContentHandler, public ISAXLexicalHandler {
public:
    explicit TSaxTreeBuilder(TNodeTree &tree) : tree_(tree) {}
    TSaxTreeBuilder(const TSaxTreeBuilder &) = delete;
    TSaxTreeBuilder &operator=(const TSaxTreeBuilder &) = delete;

    // Whether every callback completed; the names and values are then made
    // ANSI.
    bool Finish() {
        if (failed_) return false;
        try {
            PlaceText();
            ansi_.Finish();
            return true;
        } catch (...) {
            return false;  // out of memory
        }
    }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override {
        if (!object) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, kContentHandlerIid)) {
            *object = static_cast<ISAXContentHandler *>(this);
        } else if (IsEqualIID(iid, kLexicalHandlerIid)) {
            *object = static_cast<ISAXLexicalHandler *>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    // ISAXContentHandler
    HRESULT STDMETHODCALLTYPE putDocumentLocator(ISAXLocator *) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE startDocument() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE endDocument() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE startPrefixMapping(const wchar_t *, int, const wchar_t *, int) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE endPrefixMapping(const wchar_t *, int) override { return S_OK; }

    HRESULT STDMETHODCALLTYPE startElement(const wchar_t *, int, const wchar_t *, int, const wchar_t *qualifiedName,
                                           int qualifiedLength, ISAXAttributes *attributes) override {
        return Step([&] {
            if (open_.size() >= static_cast<size_t>(kDeepestElement)) return false;
            TNode &node = AppendNode(NodeKind::Element);
            ansi_.Assign(node.Name, View(qualifiedName, qualifiedLength));
            if (attributes && !CopyAttributes(*attributes, node)) return false;
            open_.push_back(&node);
            return true;
        });
    }

    HRESULT STDMETHODCALLTYPE endElement(const wchar_t *, int, const wchar_t *, int, const wchar_t *, int) override {
        return Step([&] {
            PlaceText();
            if (!open_.empty()) open_.pop_back();
            return true;
        });
    }

    HRESULT STDMETHODCALLTYPE characters(const wchar_t *text, int length) override {
        return Step([&] {
            (inCData_ ? cdata_ : text_).append(View(text, length));
            return true;
        });
    }

    HRESULT STDMETHODCALLTYPE ignorableWhitespace(const wchar_t *text, int length) override {
        return characters(text, length);
    }

    HRESULT STDMETHODCALLTYPE processingInstruction(const wchar_t *target, int targetLength, const wchar_t *data,
                                                    int dataLength) override {
        return Step([&] {
            TNode &node = AppendNode(NodeKind::ProcessingInstruction);
            ansi_.Assign(node.Name, View(target, targetLength));
            ansi_.Assign(node.Value, View(data, dataLength));
            return true;
        });
    }

    // An entity that the reader did not expand stays a reference, as in the
    // DOM. Without a document type only the predefined entities exist, and
    // the reader expands those.
    HRESULT STDMETHODCALLTYPE skippedEntity(const wchar_t *name, int length) override {
        return Step([&] {
            TNode &node = AppendNode(NodeKind::EntityReference);
            ansi_.Assign(node.Name, View(name, length));
            return true;
        });
    }

    // ISAXLexicalHandler. A request with a document type declaration is read
    // through the DOM; should one reach a reader that reports it, it is
    // refused rather than read with its entities expanded.
    HRESULT STDMETHODCALLTYPE startDTD(const wchar_t *, int, const wchar_t *, int, const wchar_t *, int) override {
        failed_ = true;
        return E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE endDTD() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE startEntity(const wchar_t *, int) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE endEntity(const wchar_t *, int) override { return S_OK; }

    HRESULT STDMETHODCALLTYPE startCDATA() override {
        return Step([&] {
            PlaceText();
            inCData_ = true;
            cdata_.clear();
            return true;
        });
    }

    // A CDATA section is kept even when it holds only whitespace, as the DOM
    // keeps it.
    HRESULT STDMETHODCALLTYPE endCDATA() override {
        return Step([&] {
            inCData_ = false;
            TNode &node = AppendNode(NodeKind::CData);
            node.Name = "#cdata-section";
            ansi_.Assign(node.Value, cdata_);
            return true;
        });
    }

    HRESULT STDMETHODCALLTYPE comment(const wchar_t *text, int length) override {
        return Step([&] {
            TNode &node = AppendNode(NodeKind::Comment);
            node.Name = "#comment";
            ansi_.Assign(node.Value, View(text, length));
            return true;
        });
    }

private:
    // Runs one callback's work. A step that cannot be completed, or throws
    // (out of memory), stops the parse: no exception goes back into the
    // reader.
    template <class Work> HRESULT Step(Work work) {
        if (failed_) return E_FAIL;
        try {
            if (work()) return S_OK;
        } catch (...) {
        }
        failed_ = true;
        return E_FAIL;
    }

    TNode *Parent() const { return open_.empty() ? nullptr : open_.back(); }

    // Places the character data gathered since the last node, unless it is
    // only whitespace.
    void PlaceText() {
        if (text_.empty()) return;
        if (!IsBlank(text_)) {
            TNode &node = tree_.Append(Parent());
            node.Kind = NodeKind::Text;
            node.Name = "#text";
            ansi_.Assign(node.Value, text_);
        }
        text_.clear();
    }

    TNode &AppendNode(NodeKind kind) {
        PlaceText();
        TNode &node = tree_.Append(Parent());
        node.Kind = kind;
        return node;
    }

    bool CopyAttributes(ISAXAttributes &attributes, TNode &node) {
        int count = 0;
        if (FAILED(attributes.getLength(&count))) return false;
        if (count <= 0) return true;
        written_.clear();
        size_t declarations = 0;
        for (int i = 0; i < count; ++i) {
            const wchar_t *name = nullptr;
            const wchar_t *value = nullptr;
            int nameLength = 0;
            int valueLength = 0;
            if (FAILED(attributes.getQName(i, &name, &nameLength)) ||
                FAILED(attributes.getValue(i, &value, &valueLength)))
                return false;
            written_.push_back({View(name, nameLength), View(value, valueLength)});
            if (IsNamespaceDeclaration(written_.back().Name)) ++declarations;
        }
        // The targets of the conversion stay where they are: the list is
        // made to its full size before the first is queued.
        node.Attributes = tree_.NewAttributes(written_.size());
        size_t nextDeclaration = 0;
        size_t nextOther = declarations;
        for (const auto &[name, value] : written_) {
            TAttribute &attribute = node.Attributes[IsNamespaceDeclaration(name) ? nextDeclaration++ : nextOther++];
            ansi_.Assign(attribute.Name, name);
            ansi_.Assign(attribute.Value, value);
        }
        return true;
    }

    TNodeTree &tree_;
    TAnsiText ansi_;
    std::vector<TNode *> open_;  // the elements being filled, innermost last
    std::wstring text_;          // character data not yet placed in the tree
    std::wstring cdata_;         // the CDATA section being read
    bool inCData_ = false;
    bool failed_ = false;
    struct TAttributeText {
        std::wstring_view Name;
        std::wstring_view Value;
    };
    std::vector<TAttributeText> written_;  // one element's attributes, reused
};

// Wine's SAX reader works out the column of each element by reading back
// to the last line break, which makes a request of many elements on one
// line cost the square of its length: a megabyte took minutes. So a line
// break goes in before the closing ">" or "/>" of each tag that ends a line
// longer than this; the grammar allows whitespace there, and the document
// stays the same document. The tags are found by their quotes; after a
// processing instruction, a CDATA section or a document type (which the DOM
// reads) the rest is left as it is.
constexpr size_t kLongestLine = 256;

std::string WithShortLines(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / kLongestLine + 1);
    enum class State { Content, Tag, Quoted, Comment } state = State::Content;
    char quote = 0;
    size_t lineStart = 0;     // in `out`
    size_t commentStart = 0;  // in `out`: the first character after "<!--"
    // The declaration in front is the reader's own.
    size_t i = bytes.find("?>");
    i = i == std::string_view::npos ? 0 : i + 2;
    out.append(bytes.substr(0, i));
    for (; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\n' || c == '\r') lineStart = out.size() + 1;
        switch (state) {
        case State::Content:
            if (c == '<') {
                const std::string_view next = bytes.substr(i + 1, 3);
                if (next == "!--") {
                    state = State::Comment;
                    commentStart = out.size() + 4;
                } else if (!next.empty() && (next[0] == '!' || next[0] == '?')) {
                    out.append(bytes.substr(i));
                    return out;
                } else {
                    state = State::Tag;
                }
            }
            break;
        case State::Tag:
            if (c == '"' || c == '\'') {
                state = State::Quoted;
                quote = c;
            } else if (c == '>' || (c == '/' && i + 1 < bytes.size() && bytes[i + 1] == '>')) {
                if (out.size() - lineStart > kLongestLine) {
                    out += '\n';
                    lineStart = out.size();
                }
                if (c == '>') state = State::Content;
            }
            break;
        case State::Quoted:
            if (c == quote) state = State::Tag;
            break;
        case State::Comment:
            if (c == '>' && out.size() >= commentStart + 2 && out.compare(out.size() - 2, 2, "--") == 0)
                state = State::Content;
            break;
        }
        out += c;
    }
    return out;
}

bool SetFeature(ISAXXMLReader &reader, const wchar_t *name, bool on) {
    return SUCCEEDED(reader.putFeature(name, on ? VARIANT_TRUE : VARIANT_FALSE));
}

}  // namespace

bool ParseWithSax(std::string_view bytes, TNodeTree &tree) {
    // The 6.0 reader where it is installed; 3.0 ships with every Windows
    // that runs the hosts.
    static ComponentClass readerClass(L"Msxml2.SAXXMLReader.6.0", L"Msxml2.SAXXMLReader.3.0");
    Variant source;
    if (!HoldBytes(WithShortLines(bytes), source)) return false;
    TSaxTreeBuilder builder(tree);
    ComRef<ISAXXMLReader> reader;  // released before the builder goes
    if (FAILED(readerClass.Create(kReaderIid, reader.ReceiveVoid())) || !reader) return false;
    // Qualified names and namespace declarations as written; no external
    // resources; a document type is refused.
    if (!SetFeature(*reader.get(), L"http://xml.org/sax/features/namespace-prefixes", true)) return false;
    SetFeature(*reader.get(), L"http://xml.org/sax/features/external-general-entities", false);
    SetFeature(*reader.get(), L"http://xml.org/sax/features/external-parameter-entities", false);
    SetFeature(*reader.get(), L"prohibit-dtd", true);
    if (FAILED(reader->putContentHandler(&builder))) return false;
    VARIANT lexical;
    VariantInit(&lexical);
    lexical.vt = VT_UNKNOWN;
    lexical.punkVal = static_cast<ISAXLexicalHandler *>(&builder);
    if (FAILED(reader->putProperty(L"http://xml.org/sax/properties/lexical-handler", lexical))) return false;
    const HRESULT parsed = reader->parse(source.get());
    reader.Reset();
    return parsed == S_OK && builder.Finish();
}

}  // namespace vadrel::msxml
