// The bound on entity text in attribute values, shared by both XML back ends.
//
// Entity references in attribute values are expanded by the back end, not by
// the parser. The parser checks each declared entity once, but not how often
// the values name it: a request of a few kilobytes that names a large entity
// in many values would otherwise make the host hold gigabytes. Together, the
// references may add no more text to a request's attribute values than the
// request itself holds; a request that asks for more is not loaded.
#pragma once

#include <cstddef>

namespace vadrel {

class TEntityBudget {
public:
    explicit TEntityBudget(size_t bytes) : left_(bytes) {}
    bool Take(size_t bytes) {
        if (bytes > left_) return false;
        left_ -= bytes;
        return true;
    }

private:
    size_t left_;
};

// Entities nest no deeper than this in a document that the parser accepts;
// the bound only keeps the expansion from following a damaged list.
inline constexpr int kDeepestEntity = 64;

}  // namespace vadrel
