#include "jobserver/jobserverclock.h"

#include <arpa/inet.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "dates/tzone.h"
#include "jobserver/jobserverdaemon.h"

namespace qz {

bool ParseUtcInstant(const std::string& text, int64_t& instant) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, used = 0;
  const char* p = text.c_str();
  if (std::sscanf(p, "%4d-%2d-%2dT%2d:%2d%n", &y, &mo, &d, &h, &mi, &used) != 5 || used != 16) return false;
  if (p[used] == ':') {
    int more = 0;
    if (std::sscanf(p + used, ":%2d%n", &s, &more) != 1 || more != 3) return false;
    used += more;
  }
  if (text.substr(used) != "Z") return false;
  if (y < 1970 || y > 9999 || mo < 1 || mo > 12 || d < 1 || h > 23 || mi > 59 || s > 59) return false;
  instant = WallSeconds(y, mo, d, h, mi, s);
  int cy, cm, cd, ch, cmi, cs;
  SplitWallSeconds(instant, cy, cm, cd, ch, cmi, cs);
  return cm == mo && cd == d;  // no 31 April
}

bool IsLoopbackAddress(const std::string& address) {
  if (address == "localhost" || address == "::1") return true;
  in_addr v4{};
  return inet_pton(AF_INET, address.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

std::string ReadClockOptions(TJobServerOptions& o) {
  if (o.clock.empty()) return o.clockSpeed.empty() ? "" : "option --clock-speed needs --clock";
  if (!ParseUtcInstant(o.clock, o.clockStart))
    return "option --clock needs an instant in UTC such as 2027-10-30T22:00:00Z, not '" + o.clock + "'";
  if (!IsLoopbackAddress(o.listen))
    return "option --clock is for tests and demonstrations: it needs --listen on loopback (127.0.0.1 or ::1)";
  if (!o.clockSpeed.empty()) {
    char* end = nullptr;
    const double f = std::strtod(o.clockSpeed.c_str(), &end);
    if (*end != '\0' || !(f > 0 && f <= 1e6))
      return "option --clock-speed needs a factor above 0 and at most 1000000, not '" + o.clockSpeed + "'";
    o.clockFactor = f;
  }
  return {};
}

std::function<int64_t()> MakeTestClock(int64_t start, double speed) {
  const auto origin = std::chrono::steady_clock::now();
  return [start, speed, origin] {
    const std::chrono::duration<double> real = std::chrono::steady_clock::now() - origin;
    return start + static_cast<int64_t>(std::floor(real.count() * speed));
  };
}

}  // namespace qz
