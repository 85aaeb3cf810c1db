// A time zone of the tz database (/usr/share/zoneinfo, or QZ_ZONEINFO), read
// from its compiled file: local wall-clock times to instants and back, with
// daylight saving. Instants are seconds since 1970-01-01 UTC. After the
// file's last transition the rule at its end (a POSIX TZ string, in files of
// version 2 and later) gives the offsets: compiled files list transitions
// up to 2037 at most, compact ("slim") ones only up to the last change of
// the zone's rules.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qz {

class TTimeZone {
 public:
  // "Europe/Berlin", "UTC" ...; empty: the machine's zone (TZ, else
  // /etc/localtime). Nothing when the zone cannot be read.
  static std::optional<TTimeZone> Load(const std::string& name);
  static TTimeZone Utc();

  const std::string& Name() const { return name_; }
  // Offset from UTC in seconds at the instant.
  int OffsetAt(int64_t instant) const;
  // The instant of a local wall-clock time (seconds since 1970-01-01 as if
  // the wall clock were UTC). A time that occurs twice (the clock turned
  // back) gives the earlier instant; a time that does not occur (the clock
  // jumped forward) gives the first instant after the gap.
  int64_t LocalToInstant(int64_t wall) const;
  int64_t InstantToLocal(int64_t instant) const { return instant + OffsetAt(instant); }

  // One end of daylight saving in a POSIX TZ rule: day `day` of the year
  // counted from 1 without 29 February ('J'), from 0 with it ('D'), or
  // weekday `day` (0 Sunday) of week `week` (5: the last) of `month` ('M');
  // at `time` seconds after that day's local midnight (may be negative or
  // beyond a day).
  struct TRuleDate {
    char kind = 'M';
    int day = 0, week = 0, month = 0, time = 7200;
  };
  // A POSIX TZ rule ("CET-1CEST,M3.5.0,M10.5.0/3"); offsets east of UTC.
  struct TRule {
    int stdOffset = 0, dstOffset = 0;
    bool hasDst = false;
    TRuleDate start, end;
  };
  // Nothing when the text is not such a rule.
  static std::optional<TRule> ParseRule(const std::string& text);

 private:
  // The changes of the clock of a rule with daylight saving in the years
  // around the instant, ascending: (instant, offset from then on).
  std::array<std::pair<int64_t, int>, 6> RuleChangesAround(int64_t instant) const;
  int64_t NextChangeAfter(int64_t instant) const;

  std::string name_;
  std::optional<TRule> rule_;         // after the last transition
  std::vector<int64_t> transitions_;  // ascending
  std::vector<int> offsets_;          // offset after each transition
  int initialOffset_ = 0;             // before the first transition
};

// Seconds since 1970-01-01 of a date and time of day (no zone), and back.
int64_t WallSeconds(int year, int month, int day, int hour, int minute, int second = 0);
void SplitWallSeconds(int64_t wall, int& year, int& month, int& day, int& hour, int& minute, int& second);

}  // namespace qz
