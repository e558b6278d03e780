// platform/node/xml_in_place.h: XML read straight from a text the caller gives up (a file just
// read), without a copy. Same tree and errors as ParseXml (platform/node.h).
#pragma once

#include <string>
#include <string_view>

#include "platform/node.h"

namespace vellory::platform {

// The tree keeps `text` (the parser works inside it, and names and values point into it).
NodePtr ParseXmlInPlace(std::string&& text, std::string_view origin);

}  // namespace vellory::platform
