// The bound on entity expansion, checked on the bytes before any parser sees
// them.
//
// A parser that expands entities while it parses (the platform's DOM does,
// once a document type declaration is allowed) would build the whole
// expansion of a nested or much-named entity before any later check could
// stop it: a request of a few kilobytes can stand for gigabytes. So the
// internal subset of the document type declaration is read here first, and
// every reference the parser could expand is counted through to the end:
// references in element content and attribute values, in attribute defaults
// (once for each element that could receive one), in other entities' text,
// and parameter entities, both inside entity values and between
// declarations. The text an entity stands for that the request does not hold
// (an external entity, or one that the internal subset does not declare) has
// no bound, and a reference to it fails the check.
#pragma once

#include <cstddef>
#include <string_view>

namespace vadrel {

// Whether every entity reference in `bytes` (a document that begins with its
// XML declaration) together adds no more than `budget` bytes of text. A
// document without a document type declaration passes at once, after a look
// at its prolog. A document type declaration that cannot be read as one
// fails: the parser would refuse it too.
bool EntityExpansionFits(std::string_view bytes, size_t budget);

}  // namespace vadrel
