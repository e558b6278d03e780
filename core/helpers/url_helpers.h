// core/helpers/url_helpers.h: URL parameters, URL escaping, cache file names and path pieces.
#pragma once

#include <optional>
#include <string>

namespace vellory {

// The value of `param` in a URL text: it must follow "?", "&" or "#" and ends before the next
// "&" or "#". Returned as written (no percent decoding); an empty value gives "". A missing
// parameter logs "No <param> !!!!!!" and gives absent.
std::optional<std::string> GetRequestParam(const std::string& request, const std::string& param);

// Control bytes and bytes 128..255 become "%XX" (upper-case hex), then spaces become "+".
// Everything else, "%", "&", "?" and "+" included, stays.
std::string GetPercentEscapedUrl(const std::string& url);

// A name for a cache file made from a URL: control bytes, bytes 128..255 and each of
// " :/\%&?" become "_"; a result over 200 characters keeps its last 200; "", "." and ".." become
// "_", so the name always stays inside the cache folder.
std::string UrlToFileName(const std::string& url);

// The text after the last "/"; the whole path when it has none ("a/b/" gives "").
std::string GetLastPathComponent(const std::string& path);
// The text after the last "." of the path cut before its first "?"; the whole cut path when
// it has no ".".
std::string GetPathExtension(const std::string& path);
// The text before the last "."; the whole path when it has none. Nothing is cut at "?".
std::string GetPathWithoutExtension(const std::string& path);

}  // namespace vellory
