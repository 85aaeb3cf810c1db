// The readable form in which request parameters are stored.
#include "jobserver/varjson.h"

#include <gtest/gtest.h>

#include "jobserver_testutil.h"

namespace qz {
namespace {

TEST(VariantToJson, WritesEachKindReadably) {
  SetProcessCodePage(936);
  VarArray oneBased(1, 2);
  oneBased[1] = 1;
  oneBased[2] = u"x";
  VarArray grid(0, 1, 0, 1);
  grid.At(0, 0) = 1;
  grid.At(1, 0) = 2;
  grid.At(0, 1) = 3;
  grid.At(1, 1) = 4;
  const struct {
    Variant value;
    std::string json;
  } cases[] = {
      {Variant(), "{\"empty\": true}"},
      {Variant::Null(), "null"},
      {Variant(true), "true"},
      {Variant(-7), "-7"},
      {Variant(int64_t{1} << 40), "1099511627776"},
      {Variant(1.5), "1.5"},
      {Variant(u"\"q\"\\\x04\r\n"), "\"\\\"q\\\"\\\\\\u0004\\r\\n\""},
      {Variant(u"制表"), "\"" + WideToUtf8(u"制表") + "\""},
      {Variant(std::string("\xd6\xc6")),
       "\"" + WideToUtf8(u"制") + "\""},  // GB bytes of the process code page
      {Variant::FromDate(EncodeDate(2026, 3, 15) + EncodeTime(7, 5, 0, 0)),
       "{\"date\": \"2026-03-15 07:05:00\"}"},
      {VarArrayOf({1, VarArrayOf({u"a"})}), "[1, [\"a\"]]"},
      {Variant::FromArray(oneBased), "{\"low\": 1, \"items\": [1, \"x\"]}"},
      {Variant::FromArray(grid), "{\"low\": [0, 0], \"count\": [2, 2], \"items\": [1, 2, 3, 4]}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VariantToJson(c.value), c.json);
    // What is stored reads back to the same text: the worker runs the job from it.
    EXPECT_EQ(VariantToJson(JsonToVariant(c.json)), c.json);
  }
  EXPECT_EQ(JsonToVariant("[\"\\ud83d\\ude00\"]")[0].RawWide(), u"\U0001F600");
  EXPECT_EQ(JsonToVariant("4294967296").Kind(), VarKind::Int64);
}

TEST(JsonToVariant, RefusesTextItDidNotWrite) {
  for (const char* bad :
       {"", "[1,", "{\"low\": 1}", "{\"low\": [0, 0], \"count\": [2, 2], \"items\": [1]}",
        "{\"date\": \"2026-02-30 00:00:00\"}", "{\"colour\": 1}", "\"open", "[1] 2", "tru",
        // bounds whose high end would pass INT_MAX, or start at INT_MIN
        "{\"low\": 2147483647, \"items\": [1, 2]}", "{\"low\": -2147483648, \"items\": [1]}",
        "{\"low\": [0, 2147483646], \"count\": [1, 2], \"items\": [1, 2]}"})
    EXPECT_THROW(JsonToVariant(bad), EVariantError) << bad;
  std::string deep(100, '[');
  EXPECT_THROW(JsonToVariant(deep + std::string(100, ']')), EVariantError);
  // run.json is ordinary JSON: objects keep their members.
  TJsonValue run = ParseJson("{\"job\": \"1\", \"outputs\": [\"a.pdf\"], \"rows\": 3}");
  ASSERT_NE(run.Member("outputs"), nullptr);
  EXPECT_EQ(run.Member("outputs")->items.at(0).text, "a.pdf");
  EXPECT_EQ(run.Member("rows")->integer, 3);
}

TEST(VariantToJson, RefusesArraysNestedBeyondReason) {
  Variant v = VarArrayOf({1});
  for (int i = 0; i < 100; ++i) v = VarArrayOf({v});
  EXPECT_THROW(VariantToJson(v), EVariantError);
}

}  // namespace
}  // namespace qz
