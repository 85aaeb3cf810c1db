#include "platform/net/wire.h"

#include <malloc.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "platform/net/datapacket.h"
#include "platform/net/wirepacket.h"
#include "platform/sys/codepage.h"

namespace qz {

namespace {

// Appends little-endian values; refuses to grow beyond the frame limit so an
// oversized result is an error, not a huge buffer.
class TWriter {
 public:
  explicit TWriter(const WireLimits& limits) : limits_(limits), out_(own_) {
    out_.reserve(256);
  }  // a small message grows once at most
  // Appends to a buffer of the caller's.
  TWriter(std::string& out, const WireLimits& limits) : limits_(limits), out_(out) {}

  void U8(uint8_t v) { Bytes(&v, 1); }
  void U16(uint16_t v) {
    uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    Bytes(b, 2);
  }
  void U32(uint32_t v) {
    uint8_t b[4];
    for (int i = 0; i < 4; ++i) b[i] = uint8_t(v >> (8 * i));
    Bytes(b, 4);
  }
  void U64(uint64_t v) {
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = uint8_t(v >> (8 * i));
    Bytes(b, 8);
  }
  void F64(double d) {
    uint64_t v;
    std::memcpy(&v, &d, 8);
    U64(v);
  }
  void Bytes(const void* p, size_t n) {
    Room(n);
    out_.append(static_cast<const char*>(p), n);
  }
  // Checks that this many more bytes fit in a frame and makes room for them:
  // the buffer doubles as it grows (a large message is copied a few times,
  // not once a value), but never beyond the frame limit.
  void Room(size_t n) {
    const size_t need = out_.size() + n;
    if (need > limits_.maxFrame) throw EProtocolError("Frame too large to send");
    if (need > out_.capacity())
      out_.reserve(std::max(need, std::min<size_t>(out_.capacity() * 2, limits_.maxFrame)));
  }
  size_t Size() const { return out_.size(); }
  // The bytes from..to written before, again at the end.
  void Repeat(size_t from, size_t to) {
    // With the room made first the bytes are not moved while they are
    // copied.
    Room(to - from);
    out_.append(out_.data() + from, to - from);
  }
  // A little-endian count written before at `at`, set now.
  void PatchU32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out_[at + size_t(i)] = char(uint8_t(v >> (8 * i)));
  }
  void Wide(std::u16string_view s) {
    if (s.size() > limits_.maxTextBytes / 2) throw EProtocolError("Text too long to send");
    U32(uint32_t(s.size()));
    if constexpr (std::endian::native == std::endian::little) {
      // The wire's order is the machine's: the characters go as one block.
      Bytes(s.data(), s.size() * 2);
    } else {
      for (char16_t c : s) U16(uint16_t(c));
    }
  }

  // A wide text value: type, length and characters; on a machine of the
  // wire's byte order in one step, with the checks in the same order.
  void WideValue(std::u16string_view s) {
    if constexpr (std::endian::native == std::endian::little) {
      Room(2);
      if (s.size() > limits_.maxTextBytes / 2) throw EProtocolError("Text too long to send");
      const size_t bytes = s.size() * 2;
      Room(6 + bytes);
      const auto kind = uint16_t(VarKind::OleStr);
      const auto length = uint32_t(s.size());
      char head[6];
      std::memcpy(head, &kind, 2);
      std::memcpy(head + 2, &length, 4);
      out_.append(head, 6);
      out_.append(reinterpret_cast<const char*>(s.data()), bytes);
    } else {
      U16(uint16_t(VarKind::OleStr));
      Wide(s);
    }
  }

  void Value(const Variant& v, uint32_t depth) {
    VarKind kind = v.Kind();
    switch (kind) {
      case VarKind::Empty:
      case VarKind::Null:
        U16(uint16_t(kind));
        return;
      case VarKind::Boolean:
        U16(uint16_t(kind));
        U8(v.AsBool() ? 1 : 0);
        return;
      case VarKind::Integer:
        U16(uint16_t(kind));
        U32(uint32_t(v.AsInt()));
        return;
      case VarKind::Int64:
        U16(uint16_t(kind));
        U64(uint64_t(v.AsInt64()));
        return;
      case VarKind::Double:
        U16(uint16_t(kind));
        F64(v.AsDouble());
        return;
      case VarKind::Date:
        U16(uint16_t(kind));
        F64(v.AsDate());
        return;
      case VarKind::OleStr:
        WideValue(v.RawWide());
        return;
      case VarKind::String: {
        const std::string& s = v.RawString();
        if (s.size() > limits_.maxTextBytes) throw EProtocolError("Text too long to send");
        U16(uint16_t(kind));
        U16(uint16_t(GetProcessCodePage()));
        U32(uint32_t(s.size()));
        Bytes(s.data(), s.size());
        return;
      }
      case VarKind::Array: {
        if (depth >= limits_.maxDepth) throw EProtocolError("Array nesting too deep to send");
        const VarArray& a = v.Array();
        const auto& items = a.Elements();
        if (items.size() > limits_.maxArrayElements) throw EProtocolError("Array too large to send");
        U16(uint16_t(kind));
        int dims = a.DimCount();
        U8(uint8_t(dims));
        for (int d = 1; d <= dims; ++d) {
          U32(uint32_t(a.LowBound(d)));
          U32(uint32_t(a.Count(d)));
        }
        for (const Variant& item : items) Value(item, depth + 1);
        return;
      }
      case VarKind::Dispatch:
        throw EProtocolError("A dispatch object cannot be sent over a socket connection");
    }
    throw EProtocolError("Variant of type (" + std::string(VarKindName(kind)) + ") cannot be sent");
  }

  std::string Take() { return std::move(out_); }

 private:
  const WireLimits& limits_;
  std::string own_;
  std::string& out_;
};

// What decoded values cost beyond their slots: the allocator's header and
// rounding per heap block, and the texts the strings keep inline.
constexpr uint64_t kBlockOverhead = 24;
constexpr size_t kInlineWideChars = 7, kInlineBytes = 15;

// Reads from a payload with every access bounds-checked; counts the values
// decoded so one frame cannot ask for more than limits.maxValues, and
// charges what they will occupy against the frame's budget before it is
// allocated (DecodeBudget).
class TReader {
 public:
  TReader(std::string_view in, const WireLimits& limits)
      : in_(in), limits_(limits), budget_(DecodeBudget(in.size(), limits)) {}

  // A heap block of this many bytes is about to be allocated.
  void ChargeBlock(uint64_t bytes) {
    decoded_ += bytes + kBlockOverhead;
    if (decoded_ > budget_)
      throw EProtocolError("Frame of " + std::to_string(in_.size()) +
                           " bytes decodes to more than its budget of " + std::to_string(budget_) + " bytes");
  }
  uint64_t Decoded() const { return decoded_; }

  size_t Left() const { return in_.size() - pos_; }
  void Need(size_t n) const {
    if (n > Left()) throw EProtocolError("Truncated frame");
  }
  uint8_t U8() {
    Need(1);
    return uint8_t(in_[pos_++]);
  }
  uint16_t U16() {
    Need(2);
    uint16_t v = uint16_t(uint8_t(in_[pos_]) | (uint8_t(in_[pos_ + 1]) << 8));
    pos_ += 2;
    return v;
  }
  uint32_t U32() { return Little<uint32_t>(); }
  uint64_t U64() { return Little<uint64_t>(); }
  double F64() {
    uint64_t v = U64();
    double d;
    std::memcpy(&d, &v, 8);
    return d;
  }
  std::u16string Wide() {
    uint32_t n = U32();
    if (n > limits_.maxTextBytes / 2) throw EProtocolError("Text longer than the limit");
    Need(size_t(n) * 2);  // before allocating
    if (n > kInlineWideChars) ChargeBlock((uint64_t(n) + 1) * 2);
    std::u16string s(n, u'\0');
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(s.data(), in_.data() + pos_, size_t(n) * 2);
      pos_ += size_t(n) * 2;
    } else {
      for (uint32_t i = 0; i < n; ++i) s[i] = char16_t(U16());
    }
    return s;
  }

  // `same` is the value at the same place in the array before this one's
  // (a text equal to it shares its characters), `prior` the value decoded
  // just before this one in its array (the rows of a data packet: each row
  // compares its texts with the row above).
  Variant Value(uint32_t depth, Variant* same = nullptr, Variant* prior = nullptr) {
    if (++values_ > limits_.maxValues) throw EProtocolError("Too many values in one frame");
    uint16_t tag = U16();
    switch (VarKind(tag)) {
      case VarKind::Empty:
        return Variant();
      case VarKind::Null:
        return Variant::Null();
      case VarKind::Boolean: {
        uint8_t b = U8();
        if (b > 1) throw EProtocolError("Bad Boolean value");
        return Variant(b == 1);
      }
      case VarKind::Integer:
        return Variant(int(int32_t(U32())));
      case VarKind::Int64:
        return Variant(int64_t(U64()));
      case VarKind::Double:
        return Variant(F64());
      case VarKind::Date:
        return Variant::FromDate(F64());
      case VarKind::OleStr:
        return WideValue(same);
      case VarKind::String:
        return ByteText();
      case VarKind::Array:
        return Array(depth, prior);
      case VarKind::Dispatch:
        throw EProtocolError("A dispatch object cannot be received over a socket connection");
    }
    throw EProtocolError("Unknown variant type " + std::to_string(tag));
  }

  void End() const {
    if (Left() != 0) throw EProtocolError("Unexpected bytes after the end of the message");
  }

  // The result of a provider's reply read straight into a data packet:
  // its rows' values go into the packet as they are read, with the checks,
  // counts and charges of Value (no array object per row). False when the
  // result is not shaped as ParseDataPacket takes it (the caller reads the
  // payload again the usual way).
  bool Packet(TDataPacket& out) {
    if (OneDimension(0) != 2) return false;
    const Variant names = Value(1);
    if (!names.IsArray() || names.DimCount() != 1) return false;
    for (const Variant& name : names.Array().Elements()) {
      if (!name.IsText()) return false;
      out.fieldNames.push_back(name.AsString());
    }
    const int64_t rows = OneDimension(1);
    if (rows < 0) return false;
    const size_t width = out.fieldNames.size();
    out.rows.reserve(size_t(rows));
    for (int64_t r = 0; r < rows; ++r) {
      if (OneDimension(2) != int64_t(width)) return false;
      // Each text compares with the row above, as in a row array.
      std::vector<Variant>* above = r > 0 ? &out.rows.back() : nullptr;
      std::vector<Variant> items;
      items.reserve(width);
      for (size_t i = 0; i < width; ++i)
        items.push_back(Value(3, above ? &(*above)[i] : nullptr, i > 0 ? &items[i - 1] : nullptr));
      out.rows.push_back(std::move(items));
    }
    return true;
  }

 private:
  Variant ByteText() {
    int codePage = U16();
    uint32_t n = U32();
    if (n > limits_.maxTextBytes) throw EProtocolError("Text longer than the limit");
    Need(n);
    if (n > kInlineBytes) ChargeBlock(uint64_t(n) + 1);
    std::string bytes(in_.substr(pos_, n));
    pos_ += n;
    // The bytes are in the sender's code page; keep them as a byte text in ours.
    if (codePage == GetProcessCodePage() || bytes.empty()) return Variant(std::move(bytes));
    std::u16string wide;
    if (!SysCodePageToWide(bytes, codePage, wide))
      throw EProtocolError("Unsupported code page " + std::to_string(codePage));
    return Variant(WideToAnsi(wide));
  }

  // A wide text; one equal to `same` shares that one's characters.
  Variant WideValue(Variant* same) {
    if (const std::u16string* text = same ? same->WideText() : nullptr;
        text && text->size() > kInlineWideChars && std::endian::native == std::endian::little) {
      const size_t at = pos_;
      const uint32_t n = U32();
      if (n == text->size() && n <= limits_.maxTextBytes / 2 && size_t(n) * 2 <= Left() &&
          std::memcmp(text->data(), in_.data() + pos_, size_t(n) * 2) == 0) {
        // Charged as a text of its own would be, so the limits stay the same.
        ChargeBlock((uint64_t(n) + 1) * 2);
        pos_ += size_t(n) * 2;
        return same->Share();
      }
      pos_ = at;
    }
    return Variant(Wide());
  }

  // A value that is a one-dimensional array, its head read, checked and
  // charged as Value and Array do: its element count, or -1 for any other
  // value (its type read).
  int64_t OneDimension(uint32_t depth) {
    if (++values_ > limits_.maxValues) throw EProtocolError("Too many values in one frame");
    if (U16() != uint16_t(VarKind::Array)) return -1;
    const THead h = Head(depth);
    return h.dims == 1 ? h.count[0] : -1;
  }

  struct THead {
    uint8_t dims = 0;
    int64_t low[2] = {0, 0}, count[2] = {0, 0};
    uint64_t total = 0;
  };
  // An array's dimensions and bounds, checked, and its blocks charged.
  THead Head(uint32_t depth) {
    if (depth >= limits_.maxDepth) throw EProtocolError("Arrays nested deeper than the limit");
    THead h;
    uint8_t& dims = h.dims;
    int64_t* low = h.low;
    int64_t* count = h.count;
    dims = U8();
    if (dims > 2) throw EProtocolError("Arrays have at most two dimensions");
    uint64_t total = dims == 0 ? 0 : 1;
    for (int d = 0; d < dims; ++d) {
      low[d] = int32_t(U32());
      count[d] = U32();
      // The same bounds the array itself takes (none at the ends of the int
      // range), checked here in 64 bits so that nothing overflows.
      if (count[d] > int64_t(limits_.maxArrayElements) || !ArrayBoundsAllowed(low[d], low[d] + count[d] - 1))
        throw EProtocolError("Bad array bounds: low bound " + std::to_string(low[d]) + ", " +
                             std::to_string(count[d]) + " elements");
      total *= uint64_t(count[d]);
    }
    // Each element takes at least its two-byte type, so the rest of the
    // payload bounds the count before anything is allocated.
    if (total > limits_.maxArrayElements || total > Left() / 2)
      throw EProtocolError(total > limits_.maxArrayElements ? "Array larger than the limit"
                                                            : "Truncated frame");
    ChargeBlock(sizeof(VarArray));
    if (total > 0) ChargeBlock(total * sizeof(Variant));
    h.total = total;
    return h;
  }

  // `prior`: the value before this array in the array holding it.
  Variant Array(uint32_t depth, Variant* prior = nullptr) {
    const THead h = Head(depth);
    const uint8_t dims = h.dims;
    const int64_t* low = h.low;
    const int64_t* count = h.count;
    const uint64_t total = h.total;
    if (dims == 1) {
      // The elements are made in their place as they are read (no block of
      // empty ones to overwrite), then given to the array.
      std::vector<Variant> items;
      items.reserve(size_t(total));
      std::vector<Variant>* above =
          prior && prior->DimCount() == 1 && prior->Array().Elements().size() == total
              ? &prior->Array().Elements()
              : nullptr;
      for (uint64_t i = 0; i < total; ++i)
        items.push_back(Value(depth + 1, above ? &(*above)[i] : nullptr, i > 0 ? &items[i - 1] : nullptr));
      return Variant::FromArray(VarArray(int(low[0]), std::move(items)));
    }
    VarArray a;
    if (dims == 2)
      a = VarArray(int(low[0]), int(low[0] + count[0] - 1), int(low[1]), int(low[1] + count[1] - 1));
    auto& items = a.Elements();
    if (items.size() != total) throw EProtocolError("Bad array bounds");
    for (auto& item : items) item = Value(depth + 1);
    return Variant::FromArray(std::move(a));
  }

  // A little-endian number of the wire: on a little-endian machine its
  // bytes as they are.
  template <typename T>
  T Little() {
    Need(sizeof(T));
    T v = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&v, in_.data() + pos_, sizeof(T));
    } else {
      for (size_t i = 0; i < sizeof(T); ++i) v |= T(uint8_t(in_[pos_ + i])) << (8 * i);
    }
    pos_ += sizeof(T);
    return v;
  }

  std::string_view in_;
  size_t pos_ = 0;
  const WireLimits& limits_;
  uint64_t values_ = 0;
  uint64_t budget_, decoded_ = 0;
};

// Runs a decoder over the payload. A frame refused after decoding much (up
// to its budget) has had its values freed by the time the error passes
// here; the allocator would keep their pages (small freed blocks stay in its
// arenas), so they go back to the system at once.
template <typename Body>
auto Decode(std::string_view payload, const WireLimits& limits, Body body) {
  TReader r(payload, limits);
  try {
    return body(r);
  } catch (...) {
    constexpr uint64_t kReturnPagesAfter = 1u << 20;
    if (r.Decoded() >= kReturnPagesAfter) malloc_trim(0);
    throw;
  }
}

}  // namespace

uint64_t DecodeBudget(size_t payloadBytes, const WireLimits& limits) {
  const uint64_t relative = uint64_t(payloadBytes) * limits.decodedPerByte + limits.decodedFloor;
  return relative < limits.maxDecoded ? relative : limits.maxDecoded;
}

std::string EncodeFrameHeader(FrameKind kind, size_t payloadLength) {
  WireLimits unlimited;
  unlimited.maxFrame = UINT32_MAX;
  TWriter w(unlimited);
  w.U32(kFrameMagic);
  w.U8(kProtocolVersion);
  w.U8(uint8_t(kind));
  w.U16(0);
  w.U32(uint32_t(payloadLength));
  return w.Take();
}

FrameHeader DecodeFrameHeader(const uint8_t* bytes, const WireLimits& limits) {
  TReader r(std::string_view(reinterpret_cast<const char*>(bytes), kFrameHeaderSize), limits);
  if (r.U32() != kFrameMagic) throw EProtocolError("Not a frame of this protocol");
  if (r.U8() != kProtocolVersion) throw EProtocolError("Unsupported protocol version");
  uint8_t kind = r.U8();
  if (kind < uint8_t(FrameKind::Connect) || kind > uint8_t(FrameKind::Close))
    throw EProtocolError("Unknown frame kind " + std::to_string(kind));
  if (r.U16() != 0) throw EProtocolError("Reserved header bits set");
  FrameHeader h;
  h.kind = FrameKind(kind);
  h.length = r.U32();
  if (h.length > limits.maxFrame) throw EProtocolError("Frame larger than the limit");
  return h;
}

std::string EncodeCall(std::u16string_view name, const std::vector<DispArg>& args, const WireLimits& limits) {
  if (args.size() > limits.maxArgs) throw EProtocolError("Too many arguments to send");
  TWriter w(limits);
  w.Wide(name);
  w.U32(uint32_t(args.size()));
  for (const DispArg& a : args) {
    w.U8(a.IsByRef() ? 1 : 0);
    w.Value(a.Get(), 0);
  }
  return w.Take();
}

CallMessage DecodeCall(std::string_view payload, const WireLimits& limits) {
  return Decode(payload, limits, [&](TReader& r) {
    CallMessage m;
    m.name = r.Wide();
    if (m.name.empty()) throw EProtocolError("Call without a name");
    uint32_t n = r.U32();
    if (n > limits.maxArgs) throw EProtocolError("More arguments than the limit");
    r.Need(size_t(n) * 3);  // flag and type of each
    if (n > 0) r.ChargeBlock(uint64_t(n) * sizeof(m.args[0]));
    m.args.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
      uint8_t flag = r.U8();
      if (flag > 1) throw EProtocolError("Bad argument flag");
      m.args.emplace_back(flag == 1, r.Value(0));
    }
    r.End();
    return m;
  });
}

namespace {

// The by-reference arguments' values after a reply's result.
void WriteRefs(TWriter& w, const std::vector<DispArg>& args) {
  uint32_t refs = 0;
  for (const DispArg& a : args) refs += a.IsByRef() ? 1 : 0;
  w.U32(refs);
  for (size_t i = 0; i < args.size(); ++i) {
    if (!args[i].IsByRef()) continue;
    w.U32(uint32_t(i));
    w.Value(args[i].Get(), 0);
  }
}

}  // namespace

std::string EncodeReply(const Variant& result, const std::vector<DispArg>& args, const WireLimits& limits) {
  TWriter w(limits);
  w.Value(result, 0);
  WriteRefs(w, args);
  return w.Take();
}

std::string EncodeReplyFrame(const Variant& result, const std::vector<DispArg>& args,
                             const WireLimits& limits) {
  TReplyFrameWriter w(limits);
  w.Value(result, 0);
  return w.Finish(args);
}

TReplyFrameWriter::TReplyFrameWriter(const WireLimits& limits) : limits_(limits) {
  // The writer's limit counts the header too.
  limits_.maxFrame = limits.maxFrame > UINT32_MAX - kFrameHeaderSize
                         ? UINT32_MAX
                         : uint32_t(limits.maxFrame + kFrameHeaderSize);
  out_.reserve(256);
  const char blank[kFrameHeaderSize] = {};
  TWriter(out_, limits_).Bytes(blank, kFrameHeaderSize);
}

void TReplyFrameWriter::Array(uint32_t count, uint32_t depth) {
  if (depth >= limits_.maxDepth) throw EProtocolError("Array nesting too deep to send");
  if (count > limits_.maxArrayElements) throw EProtocolError("Array too large to send");
  TWriter w(out_, limits_);
  w.U16(uint16_t(VarKind::Array));
  w.U8(1);
  w.U32(0);
  w.U32(count);
}

size_t TReplyFrameWriter::BeginArray(uint32_t depth) {
  Array(0, depth);
  return out_.size() - 4;
}

void TReplyFrameWriter::EndArray(size_t mark, size_t count) {
  if (count > limits_.maxArrayElements) throw EProtocolError("Array too large to send");
  TWriter(out_, limits_).PatchU32(mark, uint32_t(count));
}

void TReplyFrameWriter::Text(std::u16string_view text) {
  TWriter(out_, limits_).WideValue(text);
}

void TReplyFrameWriter::Utf8Text(std::string_view utf8) {
  // No more units than bytes; the characters are made in a block kept for
  // the next text.
  if (scratch_.size() < utf8.size()) scratch_.resize(std::max<size_t>(utf8.size(), 256));
  Text(std::u16string_view(scratch_.data(), Utf8ToWideInto(utf8, scratch_.data())));
}

void TReplyFrameWriter::Value(const Variant& value, uint32_t depth) {
  TWriter(out_, limits_).Value(value, depth);
}

void TReplyFrameWriter::Repeat(size_t from, size_t to) {
  if (from > to || to > out_.size()) throw std::logic_error("TReplyFrameWriter::Repeat: bad range");
  TWriter(out_, limits_).Repeat(from, to);
}

std::string TReplyFrameWriter::Finish(const std::vector<DispArg>& args) {
  TWriter w(out_, limits_);
  WriteRefs(w, args);
  const std::string header = EncodeFrameHeader(FrameKind::Reply, out_.size() - kFrameHeaderSize);
  out_.replace(0, kFrameHeaderSize, header);
  return std::move(out_);
}

namespace {

// A reply's by-reference values, after its result, to the end.
void ReadRefs(TReader& r, const WireLimits& limits, std::vector<std::pair<uint32_t, Variant>>& refs) {
  uint32_t n = r.U32();
  if (n > limits.maxArgs) throw EProtocolError("More arguments than the limit");
  r.Need(size_t(n) * 6);  // index and type of each
  if (n > 0) r.ChargeBlock(uint64_t(n) * sizeof(refs[0]));
  refs.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t index = r.U32();
    refs.emplace_back(index, r.Value(0));
  }
  r.End();
}

}  // namespace

ReplyMessage DecodeReply(std::string_view payload, const WireLimits& limits) {
  return Decode(payload, limits, [&](TReader& r) {
    ReplyMessage m;
    m.result = r.Value(0);
    ReadRefs(r, limits, m.refs);
    return m;
  });
}

TDataPacket DecodePacketReply(std::string_view payload, const WireLimits& limits,
                              std::vector<std::pair<uint32_t, Variant>>& refs) {
  std::optional<TDataPacket> packet = Decode(payload, limits, [&](TReader& r) {
    std::optional<TDataPacket> p(std::in_place);
    if (!r.Packet(*p)) return std::optional<TDataPacket>();
    ReadRefs(r, limits, refs);
    return p;
  });
  if (packet) return std::move(*packet);
  // Shaped otherwise: decoded as any reply, and refused (or taken) as
  // ParseDataPacket does.
  ReplyMessage m = DecodeReply(payload, limits);
  refs = std::move(m.refs);
  return ParseDataPacket(std::move(m.result));
}

std::u16string MemberNameToWide(std::string_view name) {
  for (char c : name)
    if (static_cast<unsigned char>(c) >= 0x80) return AnsiToWide(name);
  return std::u16string(name.begin(), name.end());
}

std::string MemberNameFromWide(std::u16string_view name) {
  for (char16_t c : name)
    if (c >= 0x80) return WideToAnsi(name);
  return std::string(name.begin(), name.end());
}

std::string EncodeText(std::u16string_view text) {
  WireLimits limits;
  limits.maxFrame = UINT32_MAX;
  TWriter w(limits);
  w.Wide(text.substr(0, limits.maxTextBytes / 2));
  return w.Take();
}

std::u16string DecodeText(std::string_view payload, const WireLimits& limits) {
  TReader r(payload, limits);
  std::u16string s = r.Wide();
  r.End();
  return s;
}

std::string EncodeVariant(const Variant& value, const WireLimits& limits) {
  TWriter w(limits);
  w.Value(value, 0);
  return w.Take();
}

Variant DecodeVariant(std::string_view payload, const WireLimits& limits) {
  return Decode(payload, limits, [](TReader& r) {
    Variant v = r.Value(0);
    r.End();
    return v;
  });
}

}  // namespace qz
