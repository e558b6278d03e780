// platform/node/json_reader.h: the two readers behind ParseJson (platform/node.h), open to tests
// and fuzz targets so they can hold one against the other.
#pragma once

#include <string_view>

#include "platform/node.h"

namespace vellory::platform {

// One pass over the text straight into the tree. Null when the text is not plain valid JSON
// (a malformed text, a byte order mark): the library reader then has the last word and its message.
NodePtr ReadJsonDirect(std::string_view text);

// The library's reader. Throws Error with its message and `origin`.
NodePtr ReadJsonWithLibrary(std::string_view text, std::string_view origin);

}  // namespace vellory::platform
