// platform/node/xml_in_place.h: XML read straight from a text the caller gives up (a file just
// read), without the copy ParseXml makes. Same tree and errors as ParseXml (platform/node.h).
#pragma once

#include <string>
#include <string_view>

#include "platform/node.h"

namespace vellory::platform {

// `text` is left changed (the parser works inside it).
NodePtr ParseXmlInPlace(std::string& text, std::string_view origin);

}  // namespace vellory::platform
