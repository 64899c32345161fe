#include "requests/node_tree.h"

namespace vadrel {

TNode &TNodeTree::Append(TNode *parent) {
    TNode &node = arena_.emplace_back();
    TNode *&first = parent ? parent->firstChild : first_;
    TNode *&last = parent ? parent->lastChild : lastTop_;
    if (last) {
        last->nextSibling = &node;
    } else {
        first = &node;
    }
    last = &node;
    return node;
}

}  // namespace vadrel
