// core/helpers/json.h: the JSON writer that scripts reach as JsonCoder.encode (core/lua_bindings.cpp).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "script/value.h"

namespace vellory {

// A table whose entries are all 1..n becomes an array, any other table an object (keys in
// insertion order, array entries first under their numbers); an empty table is an object.
// Integers stay integers. Functions, userdata and nested cycles throw Error.
nlohmann::ordered_json ToJson(const script::Value& value);
std::string JsonEncode(const script::Value& value);

}  // namespace vellory
