// The data packet a provider delivers to a client data set. An application
// server answers the late-bound call "AS_GetRecords"(provider name) with
//   [0]: field names, array 0..F-1 of wide texts
//   [1]: rows, array 0..R-1, each an array 0..F-1 of variants
// whether it is a local object or reached over a socket connection.
#pragma once
#include <string>
#include <vector>

#include "platform/com/variant.h"

namespace qz {

inline constexpr const char* kGetRecordsMethod = "AS_GetRecords";

struct TDataPacket {
  std::vector<std::string> fieldNames;     // byte texts (process code page)
  std::vector<std::vector<Variant>> rows;  // each row has one value per field
};

// Raises EOleError when a row's width differs from the field count. The
// values move into the answer: pass the packet as an rvalue to spare a copy
// of every text.
Variant MakeDataPacket(TDataPacket packet);

// Builds a data packet row by row for a provider that reads many.
class TDataPacketWriter {
 public:
  explicit TDataPacketWriter(std::vector<std::string> fieldNames);
  // Adds a row of one value per field (EOleError for another width). Its
  // values stay where they are, from the pointer returned, while later rows
  // are added.
  Variant* AddRow(std::vector<Variant> values);
  // The field names and rows as they are (for a reader in the same
  // process); the writer is empty after.
  TDataPacket Take();
  // The packet, as MakeDataPacket makes it; the writer is empty after.
  Variant Finish() { return MakeDataPacket(Take()); }

 private:
  TDataPacket packet_;
};

// An object in this process that hands a provider's rows over as they are:
// the same rows "AS_GetRecords" answers, without the row arrays of a packet
// that only this process reads. ReadProvider asks it first.
class IPacketSource {
 public:
  virtual ~IPacketSource() = default;
  // The provider's rows into `packet` and true; false, having changed
  // nothing, for a provider it does not serve so (the call then goes the
  // usual way). Raises what the call raises.
  virtual bool TryReadPacket(const std::string& providerName, TDataPacket& packet) = 0;
};

// Raises EOleError ("Invalid data packet: ...") for anything not shaped as
// above. The rows' values move out of the packet (a temporary, as a call's
// answer is, is not copied).
TDataPacket ParseDataPacket(Variant packet);
// Calls "AS_GetRecords" on the server object and parses its answer (or
// takes the rows from an IPacketSource in this process).
TDataPacket ReadProvider(const Variant& appServer, const std::string& providerName);

}  // namespace qz
