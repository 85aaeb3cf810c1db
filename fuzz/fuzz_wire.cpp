// The wire decoder as the dispatch server and the socket connection meet
// it: a byte stream of frames, each header checked and each payload decoded
// by its kind; a reply is read as a provider's data packet (straight into
// it, and decoded then parsed), and every decoded value is encoded again.
// Errors are answers; only a crash or a sanitizer report is a finding.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

#include "platform/net/datapacket.h"
#include "platform/net/wire.h"
#include "platform/net/wirepacket.h"

using namespace qz;

namespace {

void Decode(FrameKind kind, std::string_view payload, const WireLimits& limits) {
  switch (kind) {
    case FrameKind::Connect:
    case FrameKind::Error:
      EncodeText(DecodeText(payload, limits));
      break;
    case FrameKind::Call:
    case FrameKind::Get:
    case FrameKind::Put: {
      const CallMessage call = DecodeCall(payload, limits);
      for (const auto& arg : call.args) EncodeVariant(arg.second, limits);
      break;
    }
    case FrameKind::Reply: {
      // As a provider's reply read straight into its packet, then as any
      // reply.
      try {
        std::vector<std::pair<uint32_t, Variant>> refs;
        DecodePacketReply(payload, limits, refs);
      } catch (const std::exception&) {
        // refused as the parsed reply is
      }
      const ReplyMessage reply = DecodeReply(payload, limits);
      EncodeVariant(reply.result, limits);
      ParseDataPacket(reply.result);
      break;
    }
    case FrameKind::Close:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const WireLimits limits;  // the server's own
  size_t pos = 0;
  while (size - pos >= kFrameHeaderSize) {
    FrameHeader header;
    try {
      header = DecodeFrameHeader(data + pos, limits);
    } catch (const EProtocolError&) {
      return 0;  // the connection is closed
    }
    pos += kFrameHeaderSize;
    const size_t n = header.length < size - pos ? header.length : size - pos;
    const std::string_view payload(reinterpret_cast<const char*>(data + pos), n);
    pos += n;
    try {
      Decode(header.kind, payload, limits);
    } catch (const std::exception&) {
      // answered with an error frame
    }
  }
  return 0;
}
