// Variants written as text, for the shell's scripts and its output: numbers,
// "texts" (UTF-8, with \" \\ \n \r \t \xHH escapes), true, false, null,
// empty and [arrays, of, values].
#pragma once
#include <string>
#include <string_view>

#include "platform/com/variant.h"

namespace qz {
class TComponent;
}

namespace qz {

// Parses one whole value. Texts become wide texts (the host's texts travel
// wide). Returns an empty text on success, else what is wrong.
std::string ParseValueLiteral(std::string_view text, Variant& out);

// A value as UTF-8 text in the same notation; byte texts are read in the
// process code page. Dates print as date("yyyy-mm-dd hh:nn:ss"), objects as
// <object ClassName>, arrays not starting at 0 with "@low" after them.
std::string FormatValue(const Variant& value);

// A text in the literal notation: quoted, with escapes.
std::string QuoteUtf8(std::string_view utf8);

// What a person types into a control arrives in the code page its font
// shows (Big5 in a Big5 interface), not the system's: the same rule the
// screen reads the control's text by. The script's texts and the window's
// typed keys alike.
std::string ScreenBytes(TComponent* c, std::string_view utf8);

}  // namespace qz
