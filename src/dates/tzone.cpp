#include "dates/tzone.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace qz {

namespace {

int64_t Be(const unsigned char* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  if (bytes == 4) return static_cast<int32_t>(static_cast<uint32_t>(v));
  return static_cast<int64_t>(v);
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

int64_t WallSeconds(int year, int month, int day, int hour, int minute, int second) {
  return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

void SplitWallSeconds(int64_t wall, int& year, int& month, int& day, int& hour, int& minute, int& second) {
  int64_t days = wall / 86400, rest = wall % 86400;
  if (rest < 0) rest += 86400, --days;
  hour = static_cast<int>(rest / 3600);
  minute = static_cast<int>(rest % 3600 / 60);
  second = static_cast<int>(rest % 60);
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

TTimeZone TTimeZone::Utc() {
  TTimeZone z;
  z.name_ = "UTC";
  return z;
}

std::optional<TTimeZone> TTimeZone::Load(const std::string& name) {
  std::string zone = name, file;
  if (zone.empty()) {
    const char* tz = std::getenv("TZ");
    zone = tz && *tz ? (*tz == ':' ? tz + 1 : tz) : "";
  }
  // A zone name never climbs out of the zone folder.
  if (zone.find("..") != std::string::npos || (!zone.empty() && zone[0] == '/')) return std::nullopt;
  if (zone.empty()) {
    file = "/etc/localtime";
    zone = "localtime";
  } else {
    const char* dir = std::getenv("QZ_ZONEINFO");
    file = std::string(dir && *dir ? dir : "/usr/share/zoneinfo") + "/" + zone;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  const size_t size = data.size();
  // Header: magic, version, 15 reserved, six counts.
  auto header = [&](size_t at, int64_t counts[6]) {
    if (at + 44 > size || data.compare(at, 4, "TZif") != 0) return false;
    for (int i = 0; i < 6; ++i) counts[i] = Be(p + at + 20 + 4 * i, 4);
    for (int i = 0; i < 6; ++i)
      if (counts[i] < 0 || counts[i] > 100000) return false;
    return true;
  };
  int64_t c[6];  // isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt
  if (!header(0, c)) return std::nullopt;
  size_t at = 44;
  int timeBytes = 4;
  if (data[4] >= '2') {
    at += c[3] * 4 + c[3] + c[4] * 6 + c[5] + c[2] * 8 + c[1] + c[0];
    if (!header(at, c)) return std::nullopt;
    at += 44;
    timeBytes = 8;
  }
  const size_t need = c[3] * timeBytes + c[3] + c[4] * 6;
  if (c[4] < 1 || at + need > size) return std::nullopt;
  TTimeZone z;
  z.name_ = zone;
  const unsigned char* times = p + at;
  const unsigned char* idx = times + c[3] * timeBytes;
  const unsigned char* types = idx + c[3];
  auto offsetOf = [&](int type) { return static_cast<int>(Be(types + 6 * type, 4)); };
  for (int64_t i = 0; i < c[3]; ++i) {
    if (idx[i] >= c[4]) return std::nullopt;
    z.transitions_.push_back(Be(times + i * timeBytes, timeBytes));
    z.offsets_.push_back(offsetOf(idx[i]));
  }
  // Before the first transition: the first standard-time type.
  z.initialOffset_ = offsetOf(0);
  for (int64_t t = 0; t < c[4]; ++t)
    if (types[6 * t + 4] == 0) {
      z.initialOffset_ = offsetOf(static_cast<int>(t));
      break;
    }
  return z;
}

int TTimeZone::OffsetAt(int64_t instant) const {
  const auto it = std::upper_bound(transitions_.begin(), transitions_.end(), instant);
  if (it == transitions_.begin()) return initialOffset_;
  return offsets_[static_cast<size_t>(it - transitions_.begin() - 1)];
}

int64_t TTimeZone::LocalToInstant(int64_t wall) const {
  // The offsets a day either side cover every change of a real zone.
  const int before = OffsetAt(wall - 86400 - 50400), after = OffsetAt(wall + 86400 + 50400);
  const int64_t a = wall - before, b = wall - after;
  const bool aOk = OffsetAt(a) == before, bOk = OffsetAt(b) == after;
  if (aOk && bOk) return std::min(a, b);
  if (aOk) return a;
  if (bOk) return b;
  // In the gap: the change itself is the first instant after it.
  const auto it = std::upper_bound(transitions_.begin(), transitions_.end(), std::min(a, b));
  return it == transitions_.end() ? std::max(a, b) : *it;
}

}  // namespace qz
