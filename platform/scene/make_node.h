// platform/scene/make_node.h: scene records made in one allocation with their shared count,
// though their constructors stay closed to callers (screens make hundreds at each load, so
// their blocks are kept for the next).
#pragma once

#include <memory>
#include <utility>

#include "platform/record_pool.h"

namespace vellory::platform::detail {

template <typename T, typename... Args>
std::shared_ptr<T> MakeNode(Args&&... args) {
    struct Made : T {
        explicit Made(Args&&... made_args) : T(std::forward<Args>(made_args)...) {}
    };
    return MakeRecord<Made>(std::forward<Args>(args)...);
}

}  // namespace vellory::platform::detail
