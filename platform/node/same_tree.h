// platform/node/same_tree.h: tree equality, for tests and fuzz targets that hold one reader
// against another.
#pragma once

#include "platform/node.h"

namespace vellory::platform {

// Same names, attributes (in order) and children, all the way down; walks without recursion,
// so trees of any depth compare.
bool SameTree(const Node& a, const Node& b);

}  // namespace vellory::platform
