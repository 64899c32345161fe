// The parsed form of a request, the same for every XML parser underneath.
// Names and values are already in the ANSI code page. Nodes live in their
// document's arena and are valid as long as the document.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace vadrel {

enum class NodeKind { Element, Text, CData, Comment, ProcessingInstruction, DocumentType, EntityReference, Other };

struct TAttribute {
    std::string Name;
    std::string Value;
};

struct TNode {
    NodeKind Kind = NodeKind::Other;
    std::string Name;   // element tag as written (prefix included); "#text", "#comment" and so on otherwise
    std::string Value;  // character data of text, comment and processing-instruction nodes
    std::span<TAttribute> Attributes;  // elements only, in document order; held by the tree
    TNode *FirstChild = nullptr;
    TNode *NextSibling = nullptr;
    TNode *LastChild = nullptr;  // for appending while the tree is built
};

// Builds a tree node by node, in document order, for a parser back end.
class TNodeTree {
public:
    // The first node of the document after its XML declaration.
    const TNode *First() const { return first_; }

    // Appends a node as the last child of `parent` (or at the top level for
    // null) and returns it for its fields to be filled.
    TNode &Append(TNode *parent);

    // Room for the `count` attributes of one element, one after the other,
    // each with an empty name and value for the caller to fill.
    std::span<TAttribute> NewAttributes(size_t count);

private:
    // Nodes live in blocks that never move, each twice as large as the one
    // before up to a limit: a receipt of forty elements takes two
    // allocations, not one for every few nodes. A block is filled only up
    // to the room it was given, so its nodes stay where they are.
    std::vector<std::vector<TNode>> blocks_;
    // The same for attributes; an element's attributes never straddle two
    // blocks.
    std::vector<std::vector<TAttribute>> attributeBlocks_;
    TNode *first_ = nullptr;
    TNode *lastTop_ = nullptr;
};

}  // namespace vadrel
