/*
 * Hands out nodes and attributes from blocks reserved ahead, so the pointers and spans that tie
 * the tree together stay valid as it grows. Each node is linked behind its parent's last child as
 * it is appended, with no walk along the siblings.
 */
#include "requests/node_tree.h"

#include <algorithm>
#include <utility>

namespace vadrel {

TNode &TNodeTree::Append(TNode *parent) {
    constexpr size_t kFirstBlock = 32;
    constexpr size_t kLargestBlock = 512;
    if (blocks_.empty() || blocks_.back().size() == blocks_.back().capacity()) {
        // Blocks are reserved for 32, 64, 128, 256 and then 512 nodes.
        const size_t room = blocks_.empty() ? kFirstBlock : std::min(blocks_.back().capacity() * 2, kLargestBlock);
        if (blocks_.empty()) blocks_.reserve(4);  // room for the blocks of all but the largest requests
        std::vector<TNode> block;
        block.reserve(room);
        blocks_.push_back(std::move(block));
    }
    TNode &node = blocks_.back().emplace_back();
    // References to the links themselves, so the assignments below change the parent, or the tree
    // at the top level.
    TNode *&first = parent ? parent->FirstChild : first_;
    TNode *&last = parent ? parent->LastChild : lastTop_;
    if (last) {
        last->NextSibling = &node;
    } else {
        first = &node;
    }
    last = &node;
    return node;
}

std::span<TAttribute> TNodeTree::NewAttributes(size_t count) {
    constexpr size_t kFirstBlock = 64;
    constexpr size_t kLargestBlock = 1024;
    if (count == 0) return {};
    // With 60 of 64 places taken, a call for 6 opens a block of 128 and the last 4 stay unused.
    if (attributeBlocks_.empty() ||
        attributeBlocks_.back().capacity() - attributeBlocks_.back().size() < count) {
        const size_t room = attributeBlocks_.empty()
                                ? kFirstBlock
                                : std::min(attributeBlocks_.back().capacity() * 2, kLargestBlock);
        if (attributeBlocks_.empty()) attributeBlocks_.reserve(4);
        std::vector<TAttribute> block;
        block.reserve(std::max(room, count));
        attributeBlocks_.push_back(std::move(block));
    }
    std::vector<TAttribute> &block = attributeBlocks_.back();
    const size_t at = block.size();
    block.resize(at + count);  // within the room reserved: nothing moves
    return std::span<TAttribute>(block.data() + at, count);
}

}  // namespace vadrel
