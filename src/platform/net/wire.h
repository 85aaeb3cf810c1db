// The binary protocol between a socket connection and its dispatch server:
// frame headers, variants and the call, reply and text messages. Everything
// read from the wire is bounds-checked and measured against WireLimits before
// anything is allocated for it. docs/protocol.md describes the format.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/com/dispatch.h"
#include "platform/com/variant.h"

namespace qz {

// A frame that breaks the protocol (bad header, truncated or inconsistent
// payload, a limit exceeded) or a value that cannot travel (a dispatch object).
class EProtocolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class FrameKind : uint8_t {
  Connect = 1,  // client -> server: the server name (ProgID) to create
  Call = 2,     // client -> server: method call
  Get = 3,      // client -> server: property read
  Put = 4,      // client -> server: property write
  Reply = 5,    // server -> client: result and by-reference values
  Error = 6,    // server -> client: error text
  Close = 7,    // client -> server: end of session
};

constexpr uint32_t kFrameMagic = 0x50525a51;  // "QZRP" little-endian
constexpr uint8_t kProtocolVersion = 1;
constexpr size_t kFrameHeaderSize = 12;

struct WireLimits {
  uint32_t maxFrame = 64u << 20;         // payload bytes
  uint32_t maxArrayElements = 1u << 20;  // in one array
  uint32_t maxValues = 2u << 20;         // variants in one frame, nested ones included
  uint32_t maxDepth = 16;                // arrays inside arrays
  uint32_t maxTextBytes = 16u << 20;     // one text, in bytes
  uint32_t maxArgs = 256;                // arguments of one call
  // The memory a frame may decode to (variants, texts, array blocks, counted
  // as they are decoded and before they are allocated): decodedPerByte bytes
  // per payload byte plus decodedFloor, and never more than maxDecoded. A
  // connection decodes one frame at a time and lets it go before the next,
  // so maxDecoded is also what one connection holds in decoded values.
  // Small values and tiny arrays cost far more decoded than on the wire (a
  // one-element array: 13 bytes in, about 150 held), which is how a frame
  // would otherwise multiply the server's memory.
  uint32_t decodedPerByte = 8;
  uint32_t decodedFloor = 1u << 20;
  uint64_t maxDecoded = 64ull << 20;
};

// The decoded bytes a payload of this size may cost under the limits.
uint64_t DecodeBudget(size_t payloadBytes, const WireLimits& limits);

struct FrameHeader {
  FrameKind kind = FrameKind::Close;
  uint32_t length = 0;
};

// Header of a frame with the given payload length.
std::string EncodeFrameHeader(FrameKind kind, size_t payloadLength);
// Checks magic, version, kind and length (against limits.maxFrame).
FrameHeader DecodeFrameHeader(const uint8_t* bytes, const WireLimits& limits);

// A call: method name and arguments, each with its by-reference flag.
struct CallMessage {
  std::u16string name;
  std::vector<std::pair<bool, Variant>> args;  // (by reference, value)
};

// A reply: the result and the new values of the by-reference arguments.
struct ReplyMessage {
  Variant result;
  std::vector<std::pair<uint32_t, Variant>> refs;  // (argument index, value)
};

// Encoders raise EProtocolError for a value that cannot travel or a payload
// above limits.maxFrame; decoders raise it for any malformed payload.
std::string EncodeCall(std::u16string_view name, const std::vector<DispArg>& args, const WireLimits& limits);
CallMessage DecodeCall(std::string_view payload, const WireLimits& limits);
std::string EncodeReply(const Variant& result, const std::vector<DispArg>& args, const WireLimits& limits);
ReplyMessage DecodeReply(std::string_view payload, const WireLimits& limits);
// The same reply as a whole Reply frame (header and payload in one buffer),
// for a sender that writes it as it is.
std::string EncodeReplyFrame(const Variant& result, const std::vector<DispArg>& args,
                             const WireLimits& limits);
// A Reply frame whose result is written piece by piece (a provider's rows
// straight from its statement, with no variants made first): the same bytes
// EncodeReplyFrame writes for the equal value, under the same limits
// (EProtocolError as soon as one is passed).
class TReplyFrameWriter {
 public:
  explicit TReplyFrameWriter(const WireLimits& limits);
  // A one-dimensional array from 0 of `count` elements, the values that
  // follow; `depth` counts the arrays around it.
  void Array(uint32_t count, uint32_t depth);
  // The same with the count given at its end: BeginArray answers the mark
  // EndArray takes.
  size_t BeginArray(uint32_t depth);
  void EndArray(size_t mark, size_t count);
  // A wide text, and one made from UTF-8 as Utf8ToWide makes it.
  void Text(std::u16string_view text);
  void Utf8Text(std::string_view utf8);
  void Value(const Variant& value, uint32_t depth);
  // Where the next value starts; Repeat writes the bytes from..to again
  // (a value equal to one written before).
  size_t Size() const { return out_.size(); }
  void Repeat(size_t from, size_t to);
  // The frame: the result, then the by-reference arguments' values. The
  // writer is spent after.
  std::string Finish(const std::vector<DispArg>& args);

 private:
  WireLimits limits_;  // the frame limit with room for the header
  std::string out_;
  std::u16string scratch_;
};

// A call's member name between the process code page and the wire. Names
// are plain ASCII nearly always and then skip the code-page converter.
std::u16string MemberNameToWide(std::string_view name);
std::string MemberNameFromWide(std::u16string_view name);

// Connect and Error frames carry one text.
std::string EncodeText(std::u16string_view text);
std::u16string DecodeText(std::string_view payload, const WireLimits& limits);

// One variant alone (the building block of the messages above).
std::string EncodeVariant(const Variant& value, const WireLimits& limits);
Variant DecodeVariant(std::string_view payload, const WireLimits& limits);

}  // namespace qz
