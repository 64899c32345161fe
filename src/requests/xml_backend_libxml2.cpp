// Request parsing over libxml2: no network, no DTD loading, no entity
// substitution, and no messages on the host's standard error.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>
#include <memory>
#include <vector>

#include "platform/platform.h"
#include "requests/entity_budget.h"
#include "requests/xml_backend.h"

namespace vadrel {
namespace {

std::string ToAnsi(const xmlChar *text) {
    if (!text) return {};
    return platform::Utf8ToAnsi(reinterpret_cast<const char *>(text));
}

std::string QualifiedName(const xmlChar *prefix, const xmlChar *name) {
    std::string out;
    if (prefix) {
        out = ToAnsi(prefix);
        out += ':';
    }
    out += ToAnsi(name);
    return out;
}

bool IsBlankText(const xmlChar *content) {
    if (!content) return true;
    for (; *content; ++content) {
        if (*content != ' ' && *content != '\t' && *content != '\r' && *content != '\n') return false;
    }
    return true;
}

// Appends the text of an attribute's value nodes; `depth` counts the entity
// references passed through on the way.
bool AppendValueText(xmlDoc *document, const xmlNode *list, int depth, TEntityBudget &budget, std::string &out) {
    if (depth > kDeepestEntity) return false;
    for (const xmlNode *node = list; node; node = node->next) {
        const xmlChar *text = nullptr;
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            text = node->content;
        } else if (node->type == XML_ENTITY_REF_NODE) {
            xmlEntity *entity = xmlGetDocEntity(document, node->name);
            if (!entity) continue;
            if (entity->etype == XML_INTERNAL_PREDEFINED_ENTITY) {
                text = entity->content;
            } else if (!AppendValueText(document, entity->children, depth + 1, budget, out)) {
                return false;
            }
        }
        if (!text) continue;
        size_t length = static_cast<size_t>(xmlStrlen(text));
        if (depth > 0 && !budget.Take(length)) return false;
        out.append(reinterpret_cast<const char *>(text), length);
    }
    return true;
}

bool CopyAttributes(xmlNode *element, TNode &node, TEntityBudget &budget) {
    for (xmlNs *ns = element->nsDef; ns; ns = ns->next) {
        TAttribute &attribute = node.attributes.emplace_back();
        attribute.name = ns->prefix ? "xmlns:" + ToAnsi(ns->prefix) : "xmlns";
        attribute.value = ToAnsi(ns->href);
    }
    for (xmlAttr *attr = element->properties; attr; attr = attr->next) {
        TAttribute &attribute = node.attributes.emplace_back();
        attribute.name = QualifiedName(attr->ns ? attr->ns->prefix : nullptr, attr->name);
        std::string value;
        if (!AppendValueText(attr->doc, attr->children, 0, budget, value)) return false;
        attribute.value = platform::Utf8ToAnsi(value);
    }
    return true;
}

// Whether the DOM of a request shows this node: whitespace-only text is not
// kept, nor are the parser's own bookkeeping nodes.
bool Shown(xmlNode *source) {
    switch (source->type) {
    case XML_TEXT_NODE:
        return !IsBlankText(source->content);
    case XML_ELEMENT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
    case XML_DTD_NODE:
    case XML_ENTITY_REF_NODE:
        return true;
    default:
        return false;
    }
}

// False when the node's attribute values would overrun the entity budget.
bool Describe(xmlNode *source, TNode &node, TEntityBudget &budget) {
    switch (source->type) {
    case XML_ELEMENT_NODE:
        node.kind = NodeKind::Element;
        node.name = QualifiedName(source->ns ? source->ns->prefix : nullptr, source->name);
        return CopyAttributes(source, node, budget);
    case XML_TEXT_NODE:
        node.kind = NodeKind::Text;
        node.name = "#text";
        node.value = ToAnsi(source->content);
        return true;
    case XML_CDATA_SECTION_NODE:
        node.kind = NodeKind::CData;
        node.name = "#cdata-section";
        node.value = ToAnsi(source->content);
        return true;
    case XML_COMMENT_NODE:
        node.kind = NodeKind::Comment;
        node.name = "#comment";
        node.value = ToAnsi(source->content);
        return true;
    case XML_PI_NODE:
        node.kind = NodeKind::ProcessingInstruction;
        node.name = ToAnsi(source->name);
        node.value = ToAnsi(source->content);
        return true;
    case XML_DTD_NODE:
        node.kind = NodeKind::DocumentType;
        node.name = ToAnsi(source->name);
        return true;
    case XML_ENTITY_REF_NODE:
        node.kind = NodeKind::EntityReference;
        node.name = ToAnsi(source->name);
        return true;
    default:
        return true;
    }
}

bool CopyTree(xmlNode *top, TNodeTree &tree, TEntityBudget &budget) {
    // Iterative, so that the depth of a request never reaches the stack.
    struct Open {
        xmlNode *source;
        TNode *parent;
    };
    std::vector<Open> pending;
    for (xmlNode *child = top; child; child = child->next) {
        if (!Shown(child)) continue;
        TNode &node = tree.Append(nullptr);
        if (!Describe(child, node, budget)) return false;
        if (child->type == XML_ELEMENT_NODE && child->children) pending.push_back({child, &node});
        while (!pending.empty()) {
            Open open = pending.back();
            pending.pop_back();
            // Order of expansion does not matter: each node appends only to its own parent.
            for (xmlNode *grandchild = open.source->children; grandchild; grandchild = grandchild->next) {
                if (!Shown(grandchild)) continue;
                TNode &inner = tree.Append(open.parent);
                if (!Describe(grandchild, inner, budget)) return false;
                if (grandchild->type == XML_ELEMENT_NODE && grandchild->children)
                    pending.push_back({grandchild, &inner});
            }
        }
    }
    return true;
}

struct ParserSetup {
    ParserSetup() { xmlInitParser(); }
};

}  // namespace

bool ParseXmlDocument(std::string_view bytes, TNodeTree &tree) {
    static ParserSetup setup;
    if (bytes.size() > static_cast<size_t>(INT_MAX)) return false;
    std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> context(xmlNewParserCtxt(), xmlFreeParserCtxt);
    if (!context) return false;
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> document(
        xmlCtxtReadMemory(context.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, options),
        xmlFreeDoc);
    if (!document || !context->wellFormed) return false;
    TEntityBudget budget(bytes.size());
    return CopyTree(document->children, tree, budget);
}

}  // namespace vadrel
