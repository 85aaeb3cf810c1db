// Date conditions that move with a run date, and the run dates of a periodic
// job. The option form, the condition schemes and the job server all compute
// with these functions, so a job server run reports on the same dates as the
// preview the user saw. Dates are "yyyymmdd" texts, year-months "yyyymm".
#pragma once
#include <string>
#include <string_view>

#include "platform/com/variant.h"

namespace qz {

// Rule field limits: N weeks/months and the day offset. A value outside is
// refused where it is typed.
inline constexpr int kRuleMinN = -99, kRuleMaxN = 99;
inline constexpr int kRuleMinOffset = -999, kRuleMaxOffset = 999;

// B moved by N weeks (unit "0") or months (any other unit), then: mode "0"
// shifted by O days, "1" the first day, "2" the last day of that week or
// month. A base shorter than 7 characters is a year-month: the result is the
// year-month N months on. Empty when the base is not a date.
std::string DynamicDate(std::string_view base, int n, std::string_view unit, int offset,
                        std::string_view mode);
// B moved by N weeks; mode "1" the Sunday of that week, otherwise its Saturday.
std::string WeekBoundary(std::string_view base, int n, std::string_view mode);

// values = [1: option values, 2: schedule record, 3: rule list]; the rule
// list is [0: count, 1..count: rule texts with the option index last]. The
// option values with every rule that is on applied for the run date; an
// empty text when anything fails.
Variant ApplyDateRules(const Variant& values, std::string_view runDate);

// The first run date of a cycle from its start date (see the schedule
// record); empty for an hourly cycle, a malformed cycle or a bad start.
std::string FirstRunDate(std::string_view start, const Variant& cycleMode);
// The run date that follows `previous` (itself a run date of the cycle);
// empty for an hourly or malformed cycle.
std::string NextRunDate(std::string_view previous, const Variant& cycleMode);

// 1 = Sunday .. 7 = Saturday; 0 for a text that is not a date.
int YmdDayOfWeek(std::string_view ymd);

}  // namespace qz
