/*
 * Tests date serials counted in days from 1899-12-30 as day 0, with the time of day as the
 * fraction. It covers encoding and decoding of dates and times, the EConvertError thrown on
 * invalid parts or out-of-range values, DayOfWeek, the fixed clock behind Now and Date, and
 * FormatDateTime's specifiers. Values are accepted only between 0001-01-01 and 9999-12-31.
 */
#include "platform/sys/datetime.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>

namespace qz {
namespace {

struct Serial {
  int y, m, d;
  double serial;
};

TEST(DateTimeTest, DatesEncodeToOleSerialsAndBack) {
  // 1900 is no leap year: 1900-01-01 is day 2, February adds 31, March adds 28, so 1900-03-01 is 2
  // + 31 + 28 = 61.
  const Serial cases[] = {
      {1899, 12, 30, 0},   {1899, 12, 31, 1},       {1900, 1, 1, 2},
      {1899, 12, 29, -1},  {1900, 3, 1, 61},        {2000, 2, 29, 36585},
      {2004, 3, 5, 38051}, {9999, 12, 31, 2958465}, {1, 1, 1, -693593},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serial);
    EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.serial);
    int y = 0, m = 0, d = 0;
    DecodeDate(c.serial, y, m, d);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(m, c.m);
    EXPECT_EQ(d, c.d);
  }
}

// The day truncates toward zero while the time comes from the fraction of the absolute value:
// -1.25 is day -1 at 06:00, and -0.5 is day 0 at 12:00.
TEST(DateTimeTest, TimeOfDayIsTheFractionCountedOnTheAbsoluteValue) {
  const struct {
    double value;
    int y, m, d, h, n, s, ms;
  } cases[] = {
      {0.5, 1899, 12, 30, 12, 0, 0, 0},  {38051.75, 2004, 3, 5, 18, 0, 0, 0},
      {-1.25, 1899, 12, 29, 6, 0, 0, 0},  // day -1, a quarter day in
      {-0.5, 1899, 12, 30, 12, 0, 0, 0}, {0.99999999999, 1899, 12, 30, 23, 59, 59, 999},  // never 24:00
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    int y = 0, m = 0, d = 0, h = 0, n = 0, s = 0, ms = 0;
    DecodeDate(c.value, y, m, d);
    DecodeTime(c.value, h, n, s, ms);
    EXPECT_EQ((std::array{y, m, d, h, n, s, ms}), (std::array{c.y, c.m, c.d, c.h, c.n, c.s, c.ms}));
  }
  // A large day number leaves fewer bits for the fraction, yet the millisecond must still come
  // back.
  double t = EncodeDate(2004, 3, 5) + EncodeTime(23, 59, 59, 999);
  int h = 0, n = 0, s = 0, ms = 0;
  DecodeTime(t, h, n, s, ms);
  EXPECT_EQ((std::array{h, n, s, ms}), (std::array{23, 59, 59, 999}));
}

TEST(DateTimeTest, InvalidPartsRaise) {
  EXPECT_THROW(EncodeDate(2003, 2, 29), EConvertError);
  EXPECT_THROW(EncodeDate(0, 1, 1), EConvertError);
  EXPECT_THROW(EncodeDate(2004, 13, 1), EConvertError);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 60, 0, 0), EConvertError);
  // On a refused date TryEncodeDate leaves `out` untouched, so it still holds 7.
  double out = 7;
  EXPECT_FALSE(TryEncodeDate(1900, 2, 29, out));
  EXPECT_EQ(out, 7);
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_EQ(DaysInAMonth(2004, 2), 29);
  // Month 0 gives 0 days rather than throwing.
  EXPECT_EQ(DaysInAMonth(2004, 0), 0);
}

// Only 0001-01-01 .. 9999-12-31 decode; anything else (huge, NaN, infinite,
// or just past either end) is refused with a text naming value and range,
// by every function that turns a date-time into parts or text.
TEST(DateTimeTest, DatesOutsideYearsOneTo9999AreRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // 2958466 is one day past 9999-12-31 (2958465), and -693594 is one day before 0001-01-01
  // (-693593).
  const double outside[] = {1e300, -1e300, nan, inf, -inf, 9.3e18, 2958466.0, -693594.0, 1e15};
  for (double v : outside) {
    SCOPED_TRACE(v);
    EXPECT_FALSE(IsValidDateTime(v));
    int a = 0, b = 0, c = 0, d = 0;
    EXPECT_THROW(DecodeDate(v, a, b, c), EConvertError);
    EXPECT_THROW(DecodeTime(v, a, b, c, d), EConvertError);
    EXPECT_THROW(DayOfWeek(v), EConvertError);
    try {
      FormatDateTime("yyyy-mm-dd hh:nn:ss", v);
      ADD_FAILURE() << "formatted";
    } catch (const EConvertError& e) {
      EXPECT_NE(std::string(e.what()).find("outside 0001-01-01..9999-12-31"), std::string::npos) << e.what();
    }
  }
  // The ends themselves, with their time of day.
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", kMaxDateDay + 0.9999999), "9999-12-31 23:59:59");
  // Since the time is read from the absolute value, half a day below kMinDateDay is still that
  // day, at 12:00.
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", kMinDateDay - 0.5), "0001-01-01 12:00");
  EXPECT_EQ(DateTimeToStr(kMinDateDay), "0001/01/01 00:00:00");
}

TEST(DateTimeTest, DayOfWeekCountsFromSunday) {
  // Days run from 1 for Sunday to 7 for Saturday; the time part does not change the day.
  EXPECT_EQ(DayOfWeek(0), 7);                       // 30 December 1899, a Saturday
  EXPECT_EQ(DayOfWeek(EncodeDate(2004, 3, 5)), 6);  // a Friday
  EXPECT_EQ(DayOfWeek(EncodeDate(2004, 3, 7) + 0.9), 1);
  EXPECT_EQ(DayOfWeek(-1), 6);
}

TEST(DateTimeTest, FixedClockDrivesNowAndDate) {
  const double t = EncodeDate(2004, 3, 5) + EncodeTime(14, 7, 9, 250);
  SetFixedClock(t);
  EXPECT_EQ(Now(), t);
  EXPECT_EQ(Date(), EncodeDate(2004, 3, 5));
  // nullopt lets Now follow the real clock again, so later tests are not pinned.
  SetFixedClock(std::nullopt);
  EXPECT_GT(Now(), EncodeDate(2020, 1, 1));
}

TEST(DateTimeTest, FormatsWithDelphiStyleSpecifiers) {
  const double t = EncodeDate(2004, 3, 5) + EncodeTime(14, 7, 9, 25);
  const struct {
    const char* format;
    const char* expected;
  } cases[] = {
      {"yyyy/mm/dd hh:nn:ss", "2004/03/05 14:07:09"},
      {"YYYYMMDD", "20040305"},
      {"yy-m-d h:n:s", "04-3-5 14:7:9"},
      {"hh:mm", "14:07"},  // "m" after an hour is minutes
      {"mm/dd", "03/05"},
      {"YYYY/MM/DD hh:nn:ss:zzz", "2004/03/05 14:07:09:025"},
      {"'yyyy' yyyy \"mm\"", "yyyy 2004 mm"},
      {"ddd dddd mmm mmmm", "Fri Friday Mar March"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.format, t), c.expected) << c.format;
  EXPECT_EQ(DateTimeToStr(t), "2004/03/05 14:07:09");
  EXPECT_EQ(DateToStr(t), "2004/03/05");
}

}  // namespace
}  // namespace qz
