// Variants and messages on the wire: what goes in comes out, and anything
// malformed is refused with EProtocolError before it can allocate much.
#include "platform/net/wire.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "platform/net/datapacket.h"
#include "platform/net/wirepacket.h"
#include "platform/sys/codepage.h"
#include "support/heap_in_use.h"

namespace qz {
namespace {

class WireTest : public ::testing::Test {
 protected:
  // The code page is set again in TearDown because tests change it, as the Big5 test does.
  void SetUp() override { SetProcessCodePage(936); }
  void TearDown() override { SetProcessCodePage(936); }
  // Default limits; tests tighten single fields.
  WireLimits limits_;
};

Variant Nested() {
  // Bounds -1..0 and 5..7; the decoded copy must keep them, not only the values.
  VarArray grid(-1, 0, 5, 7);  // two dimensions, odd bounds
  grid.At(-1, 5) = Variant(u"宽");
  grid.At(0, 7) = Variant::Null();
  VarArray outer(1, 3);
  outer[1] = Variant::FromArray(std::move(grid));
  outer[2] = VarArrayOf({Variant(int64_t(1) << 40), Variant("制表日期")});
  // High bound below low bound gives an array with no elements.
  outer[3] = Variant::FromArray(VarArray(0, -1));  // empty
  return Variant::FromArray(std::move(outer));
}

TEST_F(WireTest, EveryKindRoundTrips) {
  const Variant cases[] = {
      Variant(),        Variant::Null(),       Variant(true),       Variant(false),
      Variant(INT_MIN), Variant(int64_t(-5)),  Variant(2.5),        Variant::FromDate(45000.75),
      Variant(u""),     Variant(u"中文 text"), Variant("制表日期"), Nested(),
  };
  // Kind is checked apart from ==, so a value that comes back equal but of another kind still
  // fails.
  for (const Variant& v : cases) {
    Variant back = DecodeVariant(EncodeVariant(v, limits_), limits_);
    EXPECT_EQ(back.Kind(), v.Kind()) << VarKindName(v.Kind());
    EXPECT_TRUE(back == v) << VarKindName(v.Kind());
  }
  Variant back = DecodeVariant(EncodeVariant(Nested(), limits_), limits_);
  // The bounds of the inner two-dimensional array are checked one by one.
  EXPECT_EQ(back[1].LowBound(1), -1);
  EXPECT_EQ(back[1].HighBound(2), 7);
  EXPECT_EQ(back[1].At(-1, 5).RawWide(), u"宽");
}

// Byte text is encoded under code page 950 and decoded under 936; the expected result shows the
// decoder converts it from the page it was written in into the current one.
TEST_F(WireTest, ByteTextFromAnotherCodePageArrivesInOurs) {
  SetProcessCodePage(950);
  std::string big5;
  ASSERT_TRUE(SysWideToCodePage(u"中文", 950, big5));
  std::string wire = EncodeVariant(Variant(big5), limits_);
  SetProcessCodePage(936);
  Variant back = DecodeVariant(wire, limits_);
  EXPECT_EQ(back.Kind(), VarKind::String);
  EXPECT_EQ(back.RawString(), "中文") << CodePageToUtf8(back.RawString(), 936);
}

TEST_F(WireTest, DispatchObjectsDoNotTravel) {
  auto obj = std::make_shared<TAutoObject>("Local");
  EXPECT_THROW(EncodeVariant(Variant(DispatchPtr(obj)), limits_), EProtocolError);
  EXPECT_THROW(EncodeVariant(VarArrayOf({Variant(1), Variant(DispatchPtr(obj))}), limits_), EProtocolError);
  // A bare two-byte tag is refused on decode as well.
  std::string tag("\x09\x00", 2);
  EXPECT_THROW(DecodeVariant(tag, limits_), EProtocolError);
}

TEST_F(WireTest, EveryTruncationIsRefused) {
  std::string full = EncodeVariant(Nested(), limits_);
  // Every strict prefix, the empty one included, must fail, and so must one extra byte, so the
  // decoder consumes the payload exactly.
  for (size_t n = 0; n < full.size(); ++n)
    EXPECT_THROW(DecodeVariant(full.substr(0, n), limits_), EProtocolError) << "length " << n;
  EXPECT_THROW(DecodeVariant(full + "x", limits_), EProtocolError);  // trailing bytes
}

// Little-endian: the low byte comes first, e.g. 0x01020304 gives bytes 04 03 02 01.
std::string Le32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += char(v >> (8 * i));
  return s;
}

// Handmade payloads: a two-byte tag, then for an array a dimension count byte and, for each
// dimension, the low bound and the element count as Le32.
TEST_F(WireTest, MalformedOrOversizedValuesAreRefused) {
  const std::string arr("\x00\x20", 2);  // Array tag
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"unknown tag", std::string("\x63\x00", 2)},
      {"Boolean other than 0/1", std::string("\x0b\x00\x02", 3)},
      {"text length beyond the payload", std::string("\x08\x00", 2) + Le32(1000) + "ab"},
      {"text length beyond the limit", std::string("\x08\x00", 2) + Le32(0xFFFFFFFF)},
      {"byte text of an unknown code page", std::string("\x00\x01\x39\x30", 4) + Le32(1) + "a"},
      {"three dimensions", arr + "\x03"},
      {"element count beyond the payload", arr + "\x01" + Le32(0) + Le32(1u << 20)},
      {"element count beyond the limit", arr + "\x01" + Le32(0) + Le32(0xFFFFFFFF)},
      {"dimensions whose product overflows", arr + "\x02" + Le32(0) + Le32(65536) + Le32(0) + Le32(65536)},
      {"high bound past INT_MAX", arr + "\x01" + Le32(INT_MAX) + Le32(2) + std::string(4, '\0')},
      // Bounds an array refuses must be protocol errors, not the array's own.
      {"low bound INT_MIN", arr + "\x01" + Le32(uint32_t(INT_MIN)) + Le32(1) + std::string(2, '\0')},
      {"high bound INT_MAX", arr + "\x01" + Le32(INT_MAX - 1) + Le32(2) + std::string(4, '\0')},
      {"second dimension at INT_MIN",
       arr + "\x02" + Le32(0) + Le32(1) + Le32(uint32_t(INT_MIN)) + Le32(1) + std::string(2, '\0')},
  };
  // Worked bounds: low INT_MAX with count 2 gives a high bound of INT_MAX + 1; low INT_MAX - 1
  // with count 2 gives INT_MAX itself; 65536 × 65536 is 2^32, past 32 bits; a length of 1000 with
  // two bytes left runs past the payload.
  for (const Case& c : cases) EXPECT_THROW(DecodeVariant(c.bytes, limits_), EProtocolError) << c.what;
}

TEST_F(WireTest, NestingAndValueCountAreLimited) {
  Variant deep(1);
  // Five wraps put the integer under five array levels.
  for (int i = 0; i < 5; ++i) deep = VarArrayOf({deep});
  limits_.maxDepth = 4;  // five levels of arrays
  EXPECT_THROW(EncodeVariant(deep, limits_), EProtocolError);
  WireLimits roomy;
  std::string wire = EncodeVariant(deep, roomy);
  EXPECT_THROW(DecodeVariant(wire, limits_), EProtocolError);
  limits_.maxDepth = 5;
  // Depth 5 accepts what depth 4 refused, so the limit counts array levels and not the integer
  // inside them.
  EXPECT_NO_THROW(DecodeVariant(wire, limits_));

  limits_.maxValues = 3;
  // A single array of three elements already exceeds three values.
  EXPECT_THROW(DecodeVariant(EncodeVariant(VarArrayOf({1, 2, 3}), roomy), limits_), EProtocolError);
  limits_.maxFrame = 16;
  // Twenty UTF-16 units take at least 40 bytes, more than a 16-byte frame.
  EXPECT_THROW(EncodeVariant(Variant(std::u16string(20, u'x')), limits_), EProtocolError);
}

Variant ArrayOf(int n, const std::function<Variant(int)>& item) {
  // With n of 0 the bounds are 0..-1, an empty array.
  VarArray a(0, n - 1);
  for (int i = 0; i < n; ++i) a[i] = item(i);
  return Variant::FromArray(std::move(a));
}

// What a frame decodes to is charged before it is allocated, and the charge
// is what the allocator really hands out, give or take: refused with a
// budget just under the memory the decoded value holds, accepted with twice
// that.
TEST_F(WireTest, DecodedSizeIsChargedAtWhatItHolds) {
  // Ten thousand elements make the heap measurement large against any noise.
  constexpr int kN = 10000;
  struct Case {
    const char* what;
    Variant value;
  } cases[] = {
      {"one-element arrays", ArrayOf(kN, [](int) { return VarArrayOf({Variant()}); })},
      {"empty values", ArrayOf(kN, [](int) { return Variant(); })},
      {"wide texts", ArrayOf(kN, [](int i) { return Variant(std::u16string(20 + i % 7, u'x')); })},
      {"byte texts", ArrayOf(kN, [](int i) { return Variant(std::string(16 + i % 9, 'x')); })},
      {"two-dimensional arrays", ArrayOf(kN, [](int) { return Variant::FromArray(VarArray(1, 2, -1, 0)); })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string wire = EncodeVariant(c.value, limits_);
    WireLimits roomy;
    // An unlimited budget, so this decode is only measured.
    roomy.maxDecoded = UINT64_MAX;
    roomy.decodedFloor = UINT32_MAX;
    // The heap growth over one decode is taken as what the value holds; any other allocation in
    // this window would count too.
    const size_t before = test::HeapInUse();
    Variant held = DecodeVariant(wire, roomy);
    const size_t holds = test::HeapInUse() - before;
    ASSERT_TRUE(held == c.value);
    // Releases the measured value before the tight decodes.
    held.Clear();

    WireLimits tight;
    // With no charge per byte, the floor alone is the budget.
    tight.decodedPerByte = 0;
    tight.decodedFloor = uint32_t(holds - 1);
    // Refused at holds - 1 and accepted at 2 × holds, so the charge is at least what the value
    // holds and at most twice that.
    EXPECT_THROW(DecodeVariant(wire, tight), EProtocolError) << "holds " << holds;
    tight.decodedFloor = uint32_t(holds * 2);
    EXPECT_NO_THROW(DecodeVariant(wire, tight)) << "holds " << holds;
  }
}

// A call of many one-element arrays multiplied the server's memory about
// eighteen times; with the default limits it is refused, as is a frame
// beyond the cap on what one connection may hold, while an ordinary call
// goes through.
TEST_F(WireTest, AFrameThatWouldMultiplyIsRefused) {
  // A hundred thousand one-element arrays in one argument.
  const std::vector<DispArg> tiny{ByVal(ArrayOf(100000, [](int) { return VarArrayOf({Variant()}); }))};
  const std::string wire = EncodeCall(u"Request", tiny, limits_);
  try {
    DecodeCall(wire, limits_);
    ADD_FAILURE() << "decoded";
  } catch (const EProtocolError& e) {
    // The refusal must say it was the budget.
    EXPECT_NE(std::string(e.what()).find("budget"), std::string::npos) << e.what();
  }

  const std::vector<DispArg> texts{
      ByVal(ArrayOf(1000, [](int) { return Variant(std::u16string(500, u'x')); }))};
  const std::string plain = EncodeCall(u"Request", texts, limits_);
  EXPECT_NO_THROW(DecodeCall(plain, limits_));
  // A cap of the payload size is below what the 1000 texts of 500 units each take when decoded, so
  // the same payload is now refused.
  limits_.maxDecoded = plain.size();  // below what the texts take decoded
  EXPECT_THROW(DecodeCall(plain, limits_), EProtocolError);
  EXPECT_EQ(DecodeBudget(plain.size(), limits_), plain.size());
  // A 10-byte frame under default limits gets 80 + 2^20, which fits eight per payload byte plus a
  // 1 MiB floor.
  EXPECT_EQ(DecodeBudget(10, WireLimits{}), 80u + (1u << 20));
}

TEST_F(WireTest, FrameHeaderIsChecked) {
  std::string good = EncodeFrameHeader(FrameKind::Call, 100);
  // The header is read from a raw pointer, so the string must hold a whole encoded header.
  auto decode = [&](std::string h) {
    return DecodeFrameHeader(reinterpret_cast<const uint8_t*>(h.data()), limits_);
  };
  FrameHeader h = decode(good);
  EXPECT_EQ(h.kind, FrameKind::Call);
  EXPECT_EQ(h.length, 100u);
  struct Case {
    const char* what;
    size_t at;
    char value;
  } cases[] = {{"magic", 0, 'X'}, {"version", 4, 9}, {"kind 0", 5, 0}, {"kind 8", 5, 8}, {"reserved", 6, 1}};
  for (const Case& c : cases) {
    std::string bad = good;
    bad[c.at] = c.value;
    EXPECT_THROW(decode(bad), EProtocolError) << c.what;
  }
  limits_.maxFrame = 99;
  // A length of 100 over a maxFrame of 99 is refused even though every field is well formed.
  EXPECT_THROW(decode(good), EProtocolError);
}

TEST_F(WireTest, AReplyFrameIsTheHeaderAndTheSameReply) {
  std::vector<Variant> rows;
  for (int r = 0; r < 300; ++r)
    rows.push_back(
        VarArrayOf({Variant(u"方案" + Utf8ToWide(std::to_string(r))), Variant("制表"), Variant(r)}));
  Variant job("000001");
  std::vector<DispArg> args{ByRef(job), ByVal(Variant(u"msg"))};
  for (const Variant& result : {Variant(7), Variant(u"中文"), Nested(), VarArrayOf(std::move(rows))}) {
    const std::string payload = EncodeReply(result, args, limits_);
    const std::string frame = EncodeReplyFrame(result, args, limits_);
    // A reply frame is exactly the Reply header for the payload's size, followed by the same bytes
    // EncodeReply gives.
    EXPECT_EQ(frame, EncodeFrameHeader(FrameKind::Reply, payload.size()) + payload);
    EXPECT_TRUE(DecodeReply(std::string_view(frame).substr(kFrameHeaderSize), limits_).result == result);
  }
  // The frame's limit is the payload's, as for the bare reply, a text's or
  // an array's (whose buffer is sized ahead).
  const Variant text(std::u16string(1000, u'宽'));
  for (const Variant& big : {text, VarArrayOf({text, text})}) {
    // Limits are reset each pass because maxFrame was lowered in the one before.
    limits_ = WireLimits();
    limits_.maxFrame = uint32_t(EncodeReply(big, {}, limits_).size());
    // maxFrame equal to the payload size passes, so the header is not counted against it; one byte
    // less refuses both forms.
    EXPECT_NO_THROW(EncodeReplyFrame(big, {}, limits_));
    limits_.maxFrame -= 1;
    EXPECT_THROW(EncodeReply(big, {}, limits_), EProtocolError);
    EXPECT_THROW(EncodeReplyFrame(big, {}, limits_), EProtocolError);
  }
}

// A data packet's rows arrive with each text that equals the one at its
// place in the row above held once; the values and their bytes on the wire
// stay what they were.
TEST_F(WireTest, TextsEqualToTheRowAboveAreHeldOnce) {
  const std::u16string props = u"sp01.style;sp02.style;chk04.checked;";
  std::vector<Variant> rows;
  rows.push_back(VarArrayOf({u"方案0", props, u"20260309", 1}));
  rows.push_back(VarArrayOf({u"方案1", props, u"20260309", u"20260309"}));
  rows.push_back(VarArrayOf({u"方案1", props + u"x", u"20260310", u"20260309"}));
  rows.push_back(VarArrayOf({u"方案1", props + u"y", u"20260310", u"20260309"}));
  rows.push_back(VarArrayOf({u"方案1", props + u"y", u"20260310"}));
  rows.push_back(VarArrayOf({u"方案1", props + u"y", u"20260310"}));
  const Variant packet = VarArrayOf({VarArrayOf({u"F"}), VarArrayOf(std::move(rows))});
  const std::string wire = EncodeVariant(packet, limits_);
  const Variant back = DecodeVariant(wire, limits_);
  EXPECT_TRUE(back == packet);
  // Re-encoding the decoded packet yields the same bytes, so sharing texts leaves the wire form as
  // it was.
  EXPECT_EQ(EncodeVariant(back, limits_), wire);
  // Row 2, field 0 holds the same text as the row above yet expects false, so comparing WideText
  // results tells shared storage apart from equal content.
  auto held = [&](int row, int field) { return back[1][row][field].WideText(); };
  const struct {
    int row, field;
    bool once;
  } cases[] = {
      {1, 0, false},                                // another name
      {1, 1, true},  {1, 2, true},  {1, 3, false},  // a number above
      {2, 0, false},                                // a short text (kept inline) is not worth sharing
      {2, 1, false},                                // longer
      {2, 2, false},                                // as long, another text
      {2, 3, true},  {3, 1, false},                 // as long, one character apart
      {3, 2, true},  {4, 1, false},                 // a row of another width is not compared
      {5, 1, true},  {5, 2, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(held(c.row, c.field) == held(c.row - 1, c.field), c.once) << c.row << "," << c.field;
}

TEST_F(WireTest, CallAndReplyCarryByReferenceArguments) {
  Variant job("000001");
  std::vector<DispArg> args{ByRef(job), ByVal(Variant(u"msg"))};
  // In each decoded argument, .first marks by-reference and .second holds the value.
  CallMessage call = DecodeCall(EncodeCall(u"UpdateStatus1", args, limits_), limits_);
  EXPECT_EQ(call.name, u"UpdateStatus1");
  ASSERT_EQ(call.args.size(), 2u);
  EXPECT_TRUE(call.args[0].first);
  EXPECT_FALSE(call.args[1].first);
  EXPECT_TRUE(call.args[0].second == job);

  // Changed after the call was encoded, so the reply carries the value the argument has when the
  // reply is encoded.
  job = Variant("000002");
  ReplyMessage reply = DecodeReply(EncodeReply(Variant(7), args, limits_), limits_);
  EXPECT_TRUE(reply.result == Variant(7));
  ASSERT_EQ(reply.refs.size(), 1u);  // only the by-reference one comes back
  // The reply names the returned argument by its position in the call, here 0.
  EXPECT_EQ(reply.refs[0].first, 0u);
  EXPECT_TRUE(reply.refs[0].second == Variant("000002"));

  limits_.maxArgs = 1;
  EXPECT_THROW(EncodeCall(u"X", args, limits_), EProtocolError);
  // Encoded with default limits but decoded with maxArgs 1, so decoding checks the count too.
  EXPECT_THROW(DecodeCall(EncodeCall(u"X", args, WireLimits{}), limits_), EProtocolError);
  // A call with an empty method name is refused on decode.
  EXPECT_THROW(DecodeCall(EncodeCall(u"", {}, limits_), limits_), EProtocolError);
}

// A provider's reply decoded straight into its packet gives what the reply
// decoded and parsed gives: the same values (Chinese, NULL, shared and
// nested ones), the same refusals of a packet shaped otherwise, and the same
// limits.
TEST_F(WireTest, PacketReplyDecodesAsTheReplyParsed) {
  // Forty characters, long enough to be shared rather than kept inline.
  const std::u16string long1(40, u'甲');
  auto packet = [](std::vector<Variant> names, std::vector<Variant> rows) {
    return VarArrayOf({VarArrayOf(std::move(names)), VarArrayOf(std::move(rows))});
  };
  // Rows 0 and 1 hold the same long text in field 1; the other rows bring a NULL, an integer, a
  // nested array and an empty text, and one field name is byte text.
  const Variant good = packet(
      {Variant(u"NCONDITION"), Variant("名称")},
      {VarArrayOf({Variant(u"方案一"), Variant(long1)}), VarArrayOf({Variant(u"方案二"), Variant(long1)}),
       VarArrayOf({Variant::Null(), Variant(3)}), VarArrayOf({VarArrayOf({1, 2}), Variant(u"")})});
  VarArray twoDim(0, 1, 0, 1);
  struct Case {
    const char* what;
    Variant result;
  } cases[] = {
      {"a packet", good},
      {"no rows", packet({Variant(u"A")}, {})},
      {"no fields", packet({}, {VarArrayOf({})})},
      {"a row of another width", packet({Variant(u"A")}, {VarArrayOf({1}), VarArrayOf({1, 2})})},
      {"a field name that is no text", packet({Variant(1)}, {})},
      {"a row that is no array", packet({Variant(u"A")}, {Variant(u"x")})},
      {"three parts", VarArrayOf({VarArrayOf({}), VarArrayOf({}), VarArrayOf({})})},
      {"no array", Variant(u"x")},
      {"a two-dimensional row list", VarArrayOf({VarArrayOf({}), Variant::FromArray(twoDim)})},
      {"rows from 1",
       VarArrayOf({VarArrayOf({Variant(u"A")}), Variant::FromArray(VarArray(1, {VarArrayOf({1})}))})},
  };
  // A packet as text (its names, each value's kind and bytes), or the
  // refusal.
  auto shown = [](const std::function<TDataPacket()>& decode) {
    // Two decodes match only if both refuse with the same message or give the same names and, for
    // each value, the same kind and encoded bytes.
    try {
      const TDataPacket p = decode();
      std::string out;
      for (const auto& n : p.fieldNames) out += n + ";";
      for (const auto& row : p.rows)
        for (const Variant& v : row)
          out += std::string(VarKindName(v.Kind())) + ":" + EncodeVariant(v, WireLimits()) + ";";
      return out;
    } catch (const std::exception& e) {
      return std::string("refused: ") + e.what();
    }
  };
  auto parsed = [&](const std::string& payload, const WireLimits& limits) {
    return shown([&] { return ParseDataPacket(DecodeReply(payload, limits).result); });
  };
  auto direct = [&](const std::string& payload, const WireLimits& limits) {
    return shown([&] {
      std::vector<std::pair<uint32_t, Variant>> refs;
      TDataPacket p = DecodePacketReply(payload, limits, refs);
      // args holds one by-reference argument, so one reference comes back.
      EXPECT_EQ(refs.size(), 1u);
      return p;
    });
  };
  Variant back = 7;
  const std::vector<DispArg> args = {ByVal(Variant(1)), ByRef(back)};
  for (const Case& c : cases) {
    const std::string payload = EncodeReply(c.result, args, limits_);
    EXPECT_EQ(direct(payload, limits_), parsed(payload, limits_)) << c.what;
    // One byte short, both paths must refuse with the same message.
    EXPECT_EQ(direct(payload.substr(0, payload.size() - 1), limits_),
              parsed(payload.substr(0, payload.size() - 1), limits_))
        << c.what << ", cut short";
  }
  const std::string payload = EncodeReply(good, args, limits_);
  // A position of 0 means the text starts with the first field name, so the good packet was not
  // refused.
  EXPECT_EQ(direct(payload, limits_).rfind("NCONDITION;", 0), 0u);
  // Shared texts stay shared, as in the rows of the parsed packet.
  std::vector<std::pair<uint32_t, Variant>> refs;
  const TDataPacket p = DecodePacketReply(payload, limits_, refs);
  // The direct decode shares the long text between rows 0 and 1 as well.
  EXPECT_EQ(p.rows[0][1].WideText(), p.rows[1][1].WideText());
  // Counts around the number of values in the good reply, so both paths must flip from refusing to
  // accepting at the same count.
  for (uint32_t values : {10u, 16u, 17u, 18u, 100u}) {
    WireLimits tight = limits_;
    tight.maxValues = values;
    EXPECT_EQ(direct(payload, tight), parsed(payload, tight)) << values << " values";
  }
  for (uint64_t decoded : {300u, 600u, 1000u, 1500u, 3000u}) {
    WireLimits tight = limits_;
    tight.decodedPerByte = 0;
    tight.maxDecoded = decoded;
    // Floor and cap both equal the figure with no charge per byte, so the budget is exactly that
    // many bytes.
    tight.decodedFloor = uint32_t(decoded);
    EXPECT_EQ(direct(payload, tight), parsed(payload, tight)) << decoded << " bytes decoded";
  }
}

}  // namespace
}  // namespace qz
