// Request parameters kept readable: a variant written as JSON text, and read
// back when the job runs.
//   text, number, true/false, null       as themselves (texts in UTF-8)
//   array with lower bound 0             [ ... ]
//   any other array                      {"low": L, "items": [ ... ]}
//   two-dimensional array                {"low": [L1, L2], "count": [C1, C2], "items": [ ... ]}
//                                        (items in storage order, first index fastest)
//   date-time                            {"date": "yyyy-mm-dd hh:nn:ss"}
//   unassigned                           {"empty": true}
//   object                               {"object": "<class name>"}
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/variant.h"

namespace qz {

// Raises EVariantError for arrays nested deeper than 64 levels.
std::string VariantToJson(const Variant& value);

struct TJsonMember;

// A JSON value as read from text (the library's run.json, stored parameters).
struct TJsonValue {
  enum Kind { Null, Boolean, Number, String, Array, Object };
  Kind kind = Null;
  bool boolean = false;
  double number = 0;
  bool isInteger = false;  // the number was written without fraction or exponent
  int64_t integer = 0;
  std::string text;  // UTF-8
  std::vector<TJsonValue> items;
  std::vector<TJsonMember> members;                         // in the order written
  const TJsonValue* Member(const std::string& name) const;  // null when absent
};

// A member of an object. (Not a std::pair: a pair of a type still being
// defined is undefined, and clang refuses it.)
struct TJsonMember {
  std::string name;
  TJsonValue value;
};

// Raises EVariantError for text that is not JSON (or nested past 64 levels).
TJsonValue ParseJson(const std::string& text);

// The other way: the variant VariantToJson wrote (texts come back wide,
// integers as Integer when they fit, else Int64). An object comes back as
// its class name text, since no object can be rebuilt from it. Raises
// EVariantError for text that is not of that form.
Variant JsonToVariant(const std::string& json);

// A variant's text in UTF-8: wide texts directly, byte texts through the
// process code page, anything else by the variant's own conversion.
std::string VariantToUtf8(const Variant& value);

}  // namespace qz
