// platform/resources/format_internal.h: readers shared by the parsers of our own XML formats
// (materials, resource lists, fonts, scene assets). Every failure names the file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/node.h"
#include "platform/scene.h"

namespace vellory::platform::format {

// A decimal number, blanks around it allowed; none for anything else (also "inf" and "nan").
std::optional<double> ToNumber(std::string_view text);
// Numbers separated by ";"; none when any of them is not a number.
std::optional<std::vector<double>> ToNumbers(std::string_view text);

// Parses the text and checks the root's name: "No '%s' root node in file '%s'".
NodePtr ParseRoot(std::string_view text, const std::string& origin, const char* root_name);

// "Missing attribute '%s' in element '%s' of file '%s'".
const NodeText& Required(const Node& node, const char* attribute, const std::string& origin);
// "Bad number '%s' in attribute '%s' of file '%s'".
double Number(const Node& node, const char* attribute, const std::string& origin);
double NumberOr(const Node& node, const char* attribute, double fallback, const std::string& origin);
// `count` numbers (between `min_count` and `max_count` of them):
// "Bad vector '%s' in attribute '%s' of file '%s'".
std::vector<double> Numbers(const Node& node, const char* attribute, std::size_t min_count, std::size_t max_count,
                            const std::string& origin);
// A flag is true only for "true".
bool Flag(const Node& node, const char* attribute, bool fallback);
// "r;g;b" or "r;g;b;a" (alpha 1 when left out).
Color ColorOr(const Node& node, const char* attribute, const Color& fallback, const std::string& origin);

}  // namespace vellory::platform::format
