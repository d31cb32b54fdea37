// Encoding of values on the wire: MessagePack (what the hosts send and what
// we answer), and the JSON forms of DynamicValue and of stored state.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "tfplugin/value.h"

namespace tfplugin {

// Decodes MessagePack bytes as a value of the given type. Any extension
// value is unknown; refinements are ignored.
common::Result<Value> DecodeMsgpack(std::string_view bytes, const Type& type);

// Encodes a value of the given type; unknown values become D4 00 00.
std::string EncodeMsgpack(const Value& value, const Type& type);

// Decodes the JSON form of a value (the fallback form of DynamicValue, and
// stored state). Object attributes missing from the text are null.
common::Result<Value> DecodeJSON(std::string_view text, const Type& type);

// Decodes a DynamicValue: MessagePack when present, else JSON, else null.
common::Result<Value> DecodeDynamicValue(std::string_view msgpack, std::string_view json,
                                         const Type& type);

}  // namespace tfplugin
