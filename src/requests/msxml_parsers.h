// The two ways the Windows build reads a request through the platform's
// MSXML. Each expects component services usable on the calling thread, and
// answers as ParseXmlDocument does.
#pragma once

#include <string_view>

#include "requests/node_tree.h"

namespace vadrel::msxml {

// The SAX reader's callbacks build the tree in one pass, without a DOM. For
// the requests that NeedsTheDom leaves to it.
bool ParseWithSax(std::string_view bytes, TNodeTree &tree);

// The DOM, built whole and then copied node by node.
bool ParseWithDom(std::string_view bytes, TNodeTree &tree);

// Whether the request holds something that the SAX reader does not read as
// the DOM does: a document type declaration, a CDATA section, a processing
// instruction after the declaration, or a namespace declaration. The answer
// is yes wherever such a thing's opening appears at all, in a comment or a
// value too.
bool NeedsTheDom(std::string_view bytes);

}  // namespace vadrel::msxml
