// Stateless helpers every form uses: separated texts, date texts in the
// company's date format, "yyyymmdd" dates, variant helpers and the code-page
// conversion of values exchanged with the servers.
#pragma once
#include <string>
#include <string_view>

#include "platform/com/variant.h"
#include "platform/sys/datetime.h"

namespace qz {

// Separated texts. Fields count from 1; an empty separator is never found.
std::string GetField(std::string_view text, std::string_view sep, int n);
int FieldCount(std::string_view text, std::string_view sep);
std::string TakeToken(std::string& text, std::string_view sep);

// Replaces every occurrence of oldText (exact case), searching again from the
// start after each replacement. A replacement equal to oldText apart from
// letter case does nothing; an empty oldText does nothing.
std::string ReplaceAll(std::string_view text, std::string_view oldText, std::string_view newText,
                       bool trimResult);

// prefix #3 count #3 item1 #3 ... itemC #3, where list[0] holds the count C.
std::u16string PackList(const std::u16string& prefix, const Variant& list);
std::u16string PackList(const std::string& prefix, const Variant& list);

// Blanks and control characters (codes up to 32) removed from both ends.
std::string TrimText(std::string_view text);

// Dates in the layout of a date-format kind 1..5 (kinds 4 and 5 count years
// from 1912). Only the first character of sep is used. Date 0 is no date.
std::string FormatDateSep(int kind, std::string_view sep, TDateTime date);
std::string FormatYearMonthSep(int kind, std::string_view sep, TDateTime date);
TDateTime ParseDateSep(std::string_view text, int kind, std::string_view sep);

TDateTime YmdToDate(std::string_view ymd);  // 0 when not a valid "yyyymmdd"
bool IsValidYmd(std::string_view ymd);      // empty counts as valid
// Unit "D", "M" or "Y" (any case); the result is "yyyymmdd" or empty.
std::string ShiftDate(const Variant& date, std::string_view unit, int n);
std::string ShiftDate(TDateTime date, std::string_view unit, int n);
int DaysInMonth(int year, int month);

// Variants and numbers.
Variant IfThenVar(bool condition, const Variant& a, const Variant& b);
bool IsEmptyOrNull(const Variant& v);
double StrToFloatDef(std::string_view text, double def);

// Code pages. Falls back to the process code page when the given one gives
// no output.
std::string WideToCodePage(std::u16string_view text, int codePage);
std::u16string CodePageToWide(std::string_view bytes, int codePage);
// Wide texts inside the value become byte texts of the code page, and back.
// On failure the unconverted value is returned and the error logged.
Variant VariantToCodePage(const Variant& value, int codePage);
Variant VariantFromCodePage(const Variant& value, int codePage);

}  // namespace qz
