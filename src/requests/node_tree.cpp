#include "requests/node_tree.h"

namespace vadrel {

TNode &TNodeTree::Append(TNode *parent) {
    TNode &node = arena_.emplace_back();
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

}  // namespace vadrel
