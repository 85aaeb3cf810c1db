// The zone reader against the system's own zone code (Python's zoneinfo on
// the installed files) for every hour of 1970 to 2100, read from the
// installed files (transitions listed to 2037) and from compact ("slim")
// files that zic makes from the system's zone sources (transitions only to
// the last change of the rules): after the last transition the rule at the
// end of the file holds.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "dates/periodicplan.h"
#include "dates/tzone.h"

namespace qz::test {
namespace {

// The same five names are passed to the system script and drive the per-zone loops, so a zone
// added here is checked on both sides.
constexpr const char* kZones[] = {"Europe/Berlin", "America/New_York", "Australia/Sydney", "Asia/Shanghai",
                                  "America/Sao_Paulo"};
// Holds the installed compiled zone files and, where present, the tzdata.zi sources used to build
// the slim set.
constexpr const char* kSystemZones = "/usr/share/zoneinfo";
// Exclusive end of the hourly scan: the first second of 2101, so the last hour checked is 23:00 on
// 31 December 2100.
const int64_t kEnd = WallSeconds(2101, 1, 1, 0, 0);

// One change as the system reports it: at is the UTC second it begins, and offset is the seconds
// east of UTC from then on.
struct TChange {
  int64_t at;
  int offset;
};

// Collects the command's standard output; a non-zero exit status discards it, so callers see
// either the whole output or an empty string.
std::string RunCommand(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    if (pclose(p) != 0) out.clear();
  }
  return out;
}

// The offsets from 1970 on of each zone, as the system's zone code has them.
const std::map<std::string, std::vector<TChange>>& SystemChanges() {
  // The lambda builds this once per process. The script gets the folder and all zone names and
  // prints whitespace-separated triples of zone, start second and offset. These are appended per
  // zone in printed order, and reading stops at the first token that does not fit a triple.
  static const std::map<std::string, std::vector<TChange>> changes = [] {
    std::string command = std::string(QZ_PYTHON3) + " " + QZ_ZONE_CHANGES_SCRIPT + " " + kSystemZones;
    for (const char* zone : kZones) command += std::string(" ") + zone;
    std::istringstream lines(RunCommand(command));
    std::map<std::string, std::vector<TChange>> read;
    std::string zone;
    TChange c{};
    while (lines >> zone >> c.at >> c.offset) read[zone].push_back(c);
    return read;
  }();
  return changes;
}

// Sets QZ_ZONEINFO for its own lifetime. A null folder leaves the variable alone, and the
// destructor unsets it whatever its value was before. The tests make their Load calls while an
// instance is alive.
class TZoneFolder {
 public:
  explicit TZoneFolder(const char* folder) {
    if (folder) setenv("QZ_ZONEINFO", folder, 1);
  }
  ~TZoneFolder() { unsetenv("QZ_ZONEINFO"); }
};

// Every hour, every change and the second before it.
void ExpectSameOffsets(const TTimeZone& zone, const std::vector<TChange>& changes, const std::string& what) {
  // With an empty list, the hourly loop below would have no starting point and nothing to compare
  // against.
  ASSERT_FALSE(changes.empty()) << "the system's zone code gave nothing for " << what;
  int wrong = 0;
  // k is the index of the change in force at t; t only grows, so k only moves forward and the scan
  // stays linear.
  size_t k = 0;
  // Starts at the first reported change and steps by whole hours.
  for (int64_t t = changes.front().at; t < kEnd; t += 3600) {
    while (k + 1 < changes.size() && changes[k + 1].at <= t) ++k;
    // Every mismatching hour is counted, but only the first three are printed, so a systematic
    // error gives a short report plus the total check below.
    if (zone.OffsetAt(t) != changes[k].offset && ++wrong <= 3)
      ADD_FAILURE() << what << " at " << WallText(t) << " UTC: " << zone.OffsetAt(t) << " s, the system says "
                    << changes[k].offset;
  }
  EXPECT_EQ(wrong, 0) << what << ": hours that differ";
  // Hourly sampling can step over a change that falls off the hour; checking each change's own
  // second and the second before it pins down both sides of every transition.
  for (size_t i = 1; i < changes.size(); ++i) {
    EXPECT_EQ(zone.OffsetAt(changes[i].at), changes[i].offset) << what << " at " << WallText(changes[i].at);
    EXPECT_EQ(zone.OffsetAt(changes[i].at - 1), changes[i - 1].offset)
        << what << " before " << WallText(changes[i].at);
  }
}

class ZoneAgainstSystem : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id in the name keeps concurrent runs from sharing one folder.
    slim_ = std::filesystem::temp_directory_path() / ("qz_slim_zones_" + std::to_string(getpid()));
    std::filesystem::create_directories(slim_);
    const std::string sources = std::string(kSystemZones) + "/tzdata.zi";
    // Without the sources, or if zic fails, the folder stays empty and the slim test skips.
    if (std::filesystem::exists(sources))
      RunCommand(std::string(QZ_ZIC) + " -b slim -d " + slim_.string() + " " + sources + " && echo made");
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing during teardown.
    std::filesystem::remove_all(slim_, ec);
  }
  static std::filesystem::path slim_;
};
std::filesystem::path ZoneAgainstSystem::slim_;

TEST_F(ZoneAgainstSystem, InstalledFilesAgreeEveryHourTo2100) {
  for (const char* name : kZones) {
    // Created inside the loop, so the variable is set for each load and unset at the end of each
    // iteration.
    TZoneFolder folder(kSystemZones);
    const std::optional<TTimeZone> zone = TTimeZone::Load(name);
    ASSERT_TRUE(zone) << name << " (package tzdata)";
    ExpectSameOffsets(*zone, SystemChanges().at(name), std::string(name) + " (installed)");
  }
}

TEST_F(ZoneAgainstSystem, SlimFilesAgreeEveryHourTo2100) {
  // The Berlin file stands for the whole set: if it is missing, the compile did not happen.
  if (!std::filesystem::exists(slim_ / "Europe/Berlin"))
    GTEST_SKIP() << "no zone sources (" << kSystemZones << "/tzdata.zi) or no zic to compile them";
  for (const char* name : kZones) {
    // Compact files stop at the last change of rules: Berlin's in 1996.
    EXPECT_LT(std::filesystem::file_size(slim_ / name),
              std::filesystem::file_size(std::string(kSystemZones) + "/" + name))
        << name;
    // The same system list is the reference for both folders, so the compact files have to match
    // the installed ones hour for hour.
    TZoneFolder folder(slim_.c_str());
    const std::optional<TTimeZone> zone = TTimeZone::Load(name);
    ASSERT_TRUE(zone) << name;
    ExpectSameOffsets(*zone, SystemChanges().at(name), std::string(name) + " (slim)");
  }
}

TEST_F(ZoneAgainstSystem, LocalTimesAfterTheListedTransitions) {
  // "slim" is a marker resolved to the suite's temp folder; a folder without Berlin, such as an
  // uncompiled slim set, is skipped.
  for (const char* folderName : {kSystemZones, "slim"}) {
    const std::string folder = std::string(folderName) == "slim" ? slim_.string() : folderName;
    if (!std::filesystem::exists(folder + "/Europe/Berlin")) continue;
    TZoneFolder set(folder.c_str());
    // Both zones are loaded after the folder is set, so they come from that folder.
    const TTimeZone berlin = *TTimeZone::Load("Europe/Berlin");
    const TTimeZone sydney = *TTimeZone::Load("Australia/Sydney");
    SCOPED_TRACE(folder);
    // Summer 2038 and 2026: 07:00 CEST is 05:00 UTC.
    EXPECT_EQ(berlin.LocalToInstant(WallSeconds(2038, 7, 1, 7, 0)), WallSeconds(2038, 7, 1, 5, 0));
    EXPECT_EQ(berlin.LocalToInstant(WallSeconds(2026, 7, 1, 7, 0)), WallSeconds(2026, 7, 1, 5, 0));
    // Winter of the same year is CET, so 07:00 is 06:00 UTC.
    EXPECT_EQ(berlin.LocalToInstant(WallSeconds(2026, 1, 1, 7, 0)), WallSeconds(2026, 1, 1, 6, 0));
    // 25 March 2040 has no 02:30: the first instant after the gap (01:00 UTC).
    EXPECT_EQ(berlin.LocalToInstant(WallSeconds(2040, 3, 25, 2, 30)), WallSeconds(2040, 3, 25, 1, 0));
    // The same gap rule, this time inside the transitions the files list, for comparison with
    // 2040, which lies beyond them.
    EXPECT_EQ(berlin.LocalToInstant(WallSeconds(2026, 3, 29, 2, 30)), WallSeconds(2026, 3, 29, 1, 0));
    // 3 April 2050 in Sydney: 02:30 occurs twice, the first is AEDT (15:30 UTC the day before).
    EXPECT_EQ(sydney.LocalToInstant(WallSeconds(2050, 4, 3, 2, 30)), WallSeconds(2050, 4, 2, 15, 30));
    // 16:30 UTC is the repeated 02:30 on AEST, an hour after the first; the reverse conversion
    // returns that wall time.
    EXPECT_EQ(sydney.InstantToLocal(WallSeconds(2050, 4, 2, 16, 30)), WallSeconds(2050, 4, 3, 2, 30));
  }
}

// ParseRule reads rule strings in POSIX TZ form. Offsets flip sign against the text, so "CET-1"
// gives 3600. A missing DST offset is one hour more than standard, and missing rules get a start
// of M3.2.0. Angle-bracketed names may hold signs and digits. Transition times may be negative or
// above 24 hours (J60/25 gives 90000 s).
TEST(ZoneRule, RulesAtTheEndOfZoneFiles) {
  struct Case {
    const char* text;
    bool ok;
    int stdOffset, dstOffset;
    // The start fields are printed in this order; the text is empty where no DST start is
    // compared.
    const char* start;  // kind, day, week, month, time
  };
  // The failing cases are an empty string, a name with no offset, a two-letter name, month 13, a
  // single rule, an hour of 200 and an unclosed bracket.
  const Case cases[] = {
      {"CET-1CEST,M3.5.0,M10.5.0/3", true, 3600, 7200, "M 0 5 3 7200"},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", true, 36000, 39600, "M 0 1 10 7200"},
      {"<-03>3", true, -10800, 0, ""},
      {"<+0545>-5:45", true, 20700, 0, ""},
      {"EST5EDT,M3.2.0,M11.1.0", true, -18000, -14400, "M 0 2 3 7200"},
      {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", true, -7200, -3600, "M 0 5 3 -3600"},
      {"XXX3YYY,J60/25,300", true, -10800, -7200, "J 60 0 0 90000"},
      {"EST5EDT", true, -18000, -14400, "M 0 2 3 7200"},
      {"", false, 0, 0, ""},
      {"CET", false, 0, 0, ""},
      {"CE-1", false, 0, 0, ""},
      {"CET-1CEST,M13.5.0,M10.5.0", false, 0, 0, ""},
      {"CET-1CEST,M3.5.0", false, 0, 0, ""},
      {"CET-1CEST,M3.5.0,M10.5.0/200", false, 0, 0, ""},
      {"<-03", false, 0, 0, ""},
  };
  for (const Case& c : cases) {
    const std::optional<TTimeZone::TRule> r = TTimeZone::ParseRule(c.text);
    // ASSERT ends the test at the first case whose success differs, so the fields below are never
    // read from an empty optional.
    ASSERT_EQ(r.has_value(), c.ok) << c.text;
    if (!r) continue;
    EXPECT_EQ(r->stdOffset, c.stdOffset) << c.text;
    // Without DST there is no start to compare.
    if (!r->hasDst) continue;
    EXPECT_EQ(r->dstOffset, c.dstOffset) << c.text;
    std::ostringstream start;
    start << r->start.kind << " " << r->start.day << " " << r->start.week << " " << r->start.month << " "
          << r->start.time;
    EXPECT_EQ(start.str(), c.start) << c.text;
  }
}

}  // namespace
}  // namespace qz::test
