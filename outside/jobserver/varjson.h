// Request parameters kept readable: a variant written as JSON text.
//   text, number, true/false, null       as themselves (texts in UTF-8)
//   array with lower bound 0             [ ... ]
//   any other array                      {"low": L, "items": [ ... ]}
//   two-dimensional array                {"low": [L1, L2], "count": [C1, C2], "items": [ ... ]}
//                                        (items in storage order, first index fastest)
//   date-time                            {"date": "yyyy-mm-dd hh:nn:ss"}
//   unassigned                           {"empty": true}
//   object                               {"object": "<class name>"}
#pragma once
#include <string>

#include "platform/com/variant.h"

namespace qz {

// Raises EVariantError for arrays nested deeper than 64 levels.
std::string VariantToJson(const Variant& value);

// A variant's text in UTF-8: wide texts directly, byte texts through the
// process code page, anything else by the variant's own conversion.
std::string VariantToUtf8(const Variant& value);

}  // namespace qz
