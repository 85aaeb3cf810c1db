// A provider's reply read straight into its data packet, for a client that
// asks a provider over a connection.
#pragma once
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/net/datapacket.h"
#include "platform/net/wire.h"

namespace qz {

// The reply to "AS_GetRecords": its result as ParseDataPacket gives it (and
// refuses it) and its by-reference values into `refs`, under DecodeReply's
// limits and errors. A packet's rows are decoded into it as they are read,
// without an array object per row.
TDataPacket DecodePacketReply(std::string_view payload, const WireLimits& limits,
                              std::vector<std::pair<uint32_t, Variant>>& refs);

}  // namespace qz
