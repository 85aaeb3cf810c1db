// Date values (OLE date: days since 30 December 1899, fraction = time of
// day), the settable clock, and calendar helpers.
#pragma once
#include <optional>
#include <stdexcept>
#include <string>

namespace qz {

using TDateTime = double;

class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The dates a TDateTime may hold: 0001-01-01 00:00 .. 9999-12-31 23:59:59.999
// (a negative serial's time of day counts on its absolute value, so the whole
// days decide). Decoding or formatting anything else (NaN, infinities, huge
// values) raises EConvertError naming the value and the range.
inline constexpr TDateTime kMinDateDay = -693593.0;  // 0001-01-01
inline constexpr TDateTime kMaxDateDay = 2958465.0;  // 9999-12-31
bool IsValidDateTime(TDateTime value);

bool IsLeapYear(int year);
int DaysInAMonth(int year, int month);           // 0 for a month outside 1..12
bool IsValidDate(int year, int month, int day);  // years 1..9999
bool TryEncodeDate(int year, int month, int day, TDateTime& out);
TDateTime EncodeDate(int year, int month, int day);              // throws EConvertError
TDateTime EncodeTime(int hour, int minute, int second, int ms);  // throws EConvertError
// These three raise EConvertError for a value outside the range above.
void DecodeDate(TDateTime date, int& year, int& month, int& day);
void DecodeTime(TDateTime date, int& hour, int& minute, int& second, int& ms);
int DayOfWeek(TDateTime date);  // 1 = Sunday .. 7 = Saturday

// The clock: local time now. Tests fix it so nothing depends on today.
TDateTime Now();
TDateTime Date();  // today, no time part
void SetFixedClock(std::optional<TDateTime> value);

// "Short date and long time" of the system's regional settings (here
// "yyyy/mm/dd hh:nn:ss"), and a Delphi-style FormatDateTime for the
// specifiers yyyy yy mm m dd d hh h nn n ss s zzz and literal separators.
std::string DateTimeToStr(TDateTime value);
std::string DateToStr(TDateTime value);
std::string FormatDateTime(const std::string& format, TDateTime value);

}  // namespace qz
