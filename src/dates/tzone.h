// A time zone of the tz database (/usr/share/zoneinfo, or QZ_ZONEINFO), read
// from its compiled file: local wall-clock times to instants and back, with
// daylight saving. Instants are seconds since 1970-01-01 UTC.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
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

 private:
  std::string name_;
  std::vector<int64_t> transitions_;  // ascending
  std::vector<int> offsets_;          // offset after each transition
  int initialOffset_ = 0;             // before the first transition
};

// Seconds since 1970-01-01 of a date and time of day (no zone), and back.
int64_t WallSeconds(int year, int month, int day, int hour, int minute, int second = 0);
void SplitWallSeconds(int64_t wall, int& year, int& month, int& day, int& hour, int& minute, int& second);

}  // namespace qz
