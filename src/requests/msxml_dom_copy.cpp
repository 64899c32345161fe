// Reading a request through the platform's MSXML DOM: the document is built
// whole, then walked node by node through COM and copied into a node tree.
// It costs several COM calls and a new object or string per node, and is
// kept for the requests that carry a document type declaration, whose
// entity references and defaulted attributes only the DOM tells apart.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <msxml2.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "requests/entity_budget.h"
#include "requests/msxml_com.h"
#include "requests/msxml_parsers.h"

namespace vadrel::msxml {
namespace {

// IXMLDOMDocument and IXMLDOMDocument2; not every import library has them.
constexpr IID kDomDocumentIid = {0x2933bf81, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};
constexpr IID kDomDocument2Iid = {0x2933bf95, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};

// UTF-16 from the DOM into the ANSI code page.
std::string ToAnsi(std::wstring_view text) { return platform::WideToAnsi(text); }

std::string ToAnsi(VARIANT &value) {
    if (value.vt != VT_BSTR || !value.bstrVal) return {};
    return ToAnsi(std::wstring_view(value.bstrVal, SysStringLen(value.bstrVal)));
}

template <class Fill> void SetProperty(IXMLDOMDocument2 *document, const wchar_t *name, Fill fill) {
    Bstr property(name);
    if (!property.get()) return;
    Variant value;
    fill(value.get());
    document->setProperty(property.get(), value.get());
}

ComRef<IXMLDOMDocument> CreateDocument() {
    // The 6.0 parser where it is installed; 3.0 ships with every Windows
    // that runs the hosts. Both take the same settings.
    static ComponentClass documentClass(L"Msxml2.DOMDocument.6.0", L"Msxml2.DOMDocument.3.0");
    ComRef<IXMLDOMDocument> document;
    if (FAILED(documentClass.Create(kDomDocumentIid, document.ReceiveVoid()))) {
        document.Reset();
        return document;
    }
    // Synchronous, no validation, no external resources, no whitespace-only
    // text nodes.
    if (FAILED(document->put_async(VARIANT_FALSE)) || FAILED(document->put_validateOnParse(VARIANT_FALSE)) ||
        FAILED(document->put_resolveExternals(VARIANT_FALSE)) ||
        FAILED(document->put_preserveWhiteSpace(VARIANT_FALSE))) {
        document.Reset();
        return document;
    }
    // The 6.0 parser refuses any document type declaration unless told
    // otherwise; a request may carry one, and it is read like a comment in
    // front of the root. Older parsers allow it already and may not know
    // the property, so its failure is no failure. The depth bound is the 6.0
    // parser's default, set for the 3.0 one too, which has none, so that the
    // same requests load on every parser.
    ComRef<IXMLDOMDocument2> document2;
    if (SUCCEEDED(document->QueryInterface(kDomDocument2Iid, document2.ReceiveVoid())) && document2) {
        SetProperty(document2.get(), L"ProhibitDTD", [](VARIANT &value) {
            value.vt = VT_BOOL;
            value.boolVal = VARIANT_FALSE;
        });
        SetProperty(document2.get(), L"MaxElementDepth", [](VARIANT &value) {
            value.vt = VT_I4;
            value.lVal = kDeepestElement;
        });
    }
    return document;
}

bool LoadBytes(IXMLDOMDocument *document, std::string_view bytes) {
    Variant source;
    if (!HoldBytes(bytes, source)) return false;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    HRESULT result = document->load(source.get(), &loaded);
    return result == S_OK && loaded == VARIANT_TRUE;
}

bool AppendNodeValue(IXMLDOMNode *node, int depth, TEntityBudget &budget, std::wstring &out) {
    Variant value;
    if (FAILED(node->get_nodeValue(value.Receive()))) return false;
    if (value.get().vt != VT_BSTR || !value.get().bstrVal) return true;
    size_t length = SysStringLen(value.get().bstrVal);
    if (depth > 0 && !budget.Take(length)) return false;
    out.append(value.get().bstrVal, length);
    return true;
}

// The value of an attribute from its child nodes: text as written, and the
// text of each entity reference, followed through the references it holds.
bool AttributeValue(IXMLDOMNode *attribute, TEntityBudget &budget, std::wstring &out) {
    struct TOpenLevel {
        ComRef<IXMLDOMNode> Node;  // the next child to take at this level
        int Depth;
    };
    std::vector<TOpenLevel> open;
    open.push_back({{}, 0});
    if (FAILED(attribute->get_firstChild(open.back().Node.Receive()))) return false;
    if (!open.back().Node) return AppendNodeValue(attribute, 0, budget, out);
    while (!open.empty()) {
        if (!open.back().Node) {
            open.pop_back();
            continue;
        }
        ComRef<IXMLDOMNode> current = std::move(open.back().Node);
        int depth = open.back().Depth;
        if (FAILED(current->get_nextSibling(open.back().Node.Receive()))) return false;
        DOMNodeType type = NODE_INVALID;
        if (FAILED(current->get_nodeType(&type))) return false;
        if (type == NODE_TEXT || type == NODE_CDATA_SECTION) {
            if (!AppendNodeValue(current.get(), depth, budget, out)) return false;
        } else if (type == NODE_ENTITY_REFERENCE) {
            if (depth >= kDeepestEntity) return false;
            TOpenLevel inner{{}, depth + 1};
            if (FAILED(current->get_firstChild(inner.Node.Receive()))) return false;
            open.push_back(std::move(inner));
        }
    }
    return true;
}

bool CopyAttributes(IXMLDOMNode *element, TNode &node, TNodeTree &tree, TEntityBudget &budget) {
    ComRef<IXMLDOMNamedNodeMap> attributes;
    if (FAILED(element->get_attributes(attributes.Receive()))) return false;
    if (!attributes) return true;
    long count = 0;
    if (FAILED(attributes->get_length(&count))) return false;
    // Namespace declarations come first, each group in document order: the
    // same list that the other build's parser gives, which keeps them apart.
    std::vector<TAttribute> declarations;
    std::vector<TAttribute> others;
    std::wstring value;
    for (long i = 0; i < count; ++i) {
        ComRef<IXMLDOMNode> attribute;
        if (FAILED(attributes->get_item(i, attribute.Receive())) || !attribute) return false;
        // Values that a document type declaration supplies by default were
        // not written in the request.
        VARIANT_BOOL specified = VARIANT_TRUE;
        if (SUCCEEDED(attribute->get_specified(&specified)) && specified == VARIANT_FALSE) continue;
        Bstr name;
        if (FAILED(attribute->get_nodeName(name.Receive()))) return false;
        value.clear();
        if (!AttributeValue(attribute.get(), budget, value)) return false;
        TAttribute copy{ToAnsi(name.View()), ToAnsi(value)};
        (IsNamespaceDeclaration(name.View()) ? declarations : others).push_back(std::move(copy));
    }
    node.Attributes = tree.NewAttributes(declarations.size() + others.size());
    std::move(declarations.begin(), declarations.end(), node.Attributes.begin());
    std::move(others.begin(), others.end(), node.Attributes.begin() + static_cast<std::ptrdiff_t>(declarations.size()));
    return true;
}

struct TPendingChildren {
    ComRef<IXMLDOMNode> Source;
    TNode *Node;
};

// Copies the children of `source` that a request's DOM shows and queues the
// elements among them for their own children. At the top of the document
// the XML declaration, which this DOM shows as a processing instruction
// named "xml", is left out.
bool CopyChildren(IXMLDOMNode *source, TNode *parent, bool top, TNodeTree &tree, std::vector<TPendingChildren> &pending,
                  TEntityBudget &budget) {
    ComRef<IXMLDOMNode> child;
    if (FAILED(source->get_firstChild(child.Receive()))) return false;
    bool first = true;
    while (child) {
        DOMNodeType type = NODE_INVALID;
        Bstr name;
        if (FAILED(child->get_nodeType(&type)) || FAILED(child->get_nodeName(name.Receive()))) return false;
        bool declaration = top && first && type == NODE_PROCESSING_INSTRUCTION && name.View() == L"xml";
        first = false;
        Variant value;
        switch (declaration ? NODE_INVALID : type) {
        case NODE_ELEMENT: {
            TNode &node = tree.Append(parent);
            node.Kind = NodeKind::Element;
            node.Name = ToAnsi(name.View());
            if (!CopyAttributes(child.get(), node, tree, budget)) return false;
            VARIANT_BOOL hasChildren = VARIANT_FALSE;
            if (SUCCEEDED(child->hasChildNodes(&hasChildren)) && hasChildren == VARIANT_TRUE)
                pending.push_back({child.Share(), &node});
            break;
        }
        case NODE_TEXT: {
            if (FAILED(child->get_nodeValue(value.Receive()))) return false;
            if (value.get().vt == VT_BSTR &&
                IsBlank(std::wstring_view(value.get().bstrVal, SysStringLen(value.get().bstrVal))))
                break;
            TNode &node = tree.Append(parent);
            node.Kind = NodeKind::Text;
            node.Name = "#text";
            node.Value = ToAnsi(value.get());
            break;
        }
        case NODE_CDATA_SECTION:
        case NODE_COMMENT:
        case NODE_PROCESSING_INSTRUCTION: {
            if (FAILED(child->get_nodeValue(value.Receive()))) return false;
            TNode &node = tree.Append(parent);
            if (type == NODE_CDATA_SECTION) {
                node.Kind = NodeKind::CData;
                node.Name = "#cdata-section";
            } else if (type == NODE_COMMENT) {
                node.Kind = NodeKind::Comment;
                node.Name = "#comment";
            } else {
                node.Kind = NodeKind::ProcessingInstruction;
                node.Name = ToAnsi(name.View());
            }
            node.Value = ToAnsi(value.get());
            break;
        }
        case NODE_DOCUMENT_TYPE:
        case NODE_ENTITY_REFERENCE: {
            TNode &node = tree.Append(parent);
            node.Kind = type == NODE_DOCUMENT_TYPE ? NodeKind::DocumentType : NodeKind::EntityReference;
            node.Name = ToAnsi(name.View());
            break;
        }
        default:
            break;  // the declaration, and nodes that no request shows
        }
        ComRef<IXMLDOMNode> next;
        if (FAILED(child->get_nextSibling(next.Receive()))) return false;
        child = std::move(next);
    }
    return true;
}

bool CopyDocument(IXMLDOMDocument *document, TNodeTree &tree, TEntityBudget &budget) {
    // Iterative, so that the depth of a request never reaches the stack.
    // Each element appends only to its own node, so the order in which the
    // queued elements are expanded does not matter.
    std::vector<TPendingChildren> pending;
    if (!CopyChildren(document, nullptr, true, tree, pending, budget)) return false;
    while (!pending.empty()) {
        TPendingChildren open = std::move(pending.back());
        pending.pop_back();
        if (!CopyChildren(open.Source.get(), open.Node, false, tree, pending, budget)) return false;
    }
    return true;
}

}  // namespace

bool ParseWithDom(std::string_view bytes, TNodeTree &tree) {
    ComRef<IXMLDOMDocument> document = CreateDocument();
    if (!document || !LoadBytes(document.get(), bytes)) return false;
    TEntityBudget budget(bytes.size());
    return CopyDocument(document.get(), tree, budget);
}

}  // namespace vadrel::msxml
