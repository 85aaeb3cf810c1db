/*
 * Converts between the in-memory TDataPacket (field names plus one vector of values per row) and
 * the variant form of a data packet, and reads a provider's rows from an application server.
 * MakeDataPacket, and through it TDataPacketWriter::Finish, checks every row's width against the
 * field count and then wraps the rows into arrays through PacketOf. ParseDataPacket checks the
 * whole shape before it moves any value out. ReadProvider tries an in-process IPacketSource before
 * it makes the late-bound call.
 */
#include "platform/net/datapacket.h"

#include "platform/com/dispatch.h"
#include "platform/sys/codepage.h"

namespace qz {

namespace {

[[noreturn]] void Invalid(const std::string& why) {
  throw EOleError("Invalid data packet: " + why);
}

// The reference points into v's own array, so v must outlive what is returned.
const std::vector<Variant>& OneDimElements(const Variant& v, const char* what) {
  if (!v.IsArray() || v.DimCount() != 1) Invalid(std::string(what) + " is not a one-dimensional array");
  return v.Array().Elements();
}

// The packet of these field names around the row arrays.
Variant PacketOf(const std::vector<std::string>& fieldNames, std::vector<Variant> rows) {
  // The bounds are 0..F-1: three names give an array 0..2.
  VarArray names(0, int(fieldNames.size()) - 1);
  // Each byte-text name becomes a wide text, as the packet holds them.
  for (size_t i = 0; i < fieldNames.size(); ++i) names[int(i)] = Variant(AnsiToWide(fieldNames[i]));
  VarArray top(0, 1);
  top[0] = Variant::FromArray(std::move(names));
  top[1] = VarArrayOf(std::move(rows));
  return Variant::FromArray(std::move(top));
}

}  // namespace

TDataPacketWriter::TDataPacketWriter(std::vector<std::string> fieldNames) {
  packet_.fieldNames = std::move(fieldNames);
}

Variant* TDataPacketWriter::AddRow(std::vector<Variant> values) {
  if (values.size() != packet_.fieldNames.size())
    throw EOleError("Data packet row " + std::to_string(packet_.rows.size()) + " has " +
                    std::to_string(values.size()) + " values for " +
                    std::to_string(packet_.fieldNames.size()) + " fields");
  // A row's block moves with its vector when the rows grow: the values stay.
  packet_.rows.push_back(std::move(values));
  return packet_.rows.back().data();
}

TDataPacket TDataPacketWriter::Take() {
  // The reset also empties the field names, so after Take only a row of zero values passes
  // AddRow's width check.
  TDataPacket packet = std::move(packet_);
  packet_ = {};
  return packet;
}

Variant MakeDataPacket(TDataPacket packet) {
  const size_t fields = packet.fieldNames.size();
  // All widths are checked before any row is converted.
  for (size_t r = 0; r < packet.rows.size(); ++r)
    if (packet.rows[r].size() != fields)
      throw EOleError("Data packet row " + std::to_string(r) + " has " +
                      std::to_string(packet.rows[r].size()) + " values for " + std::to_string(fields) +
                      " fields");
  // A row's values become the row array's elements as they are, and the
  // row arrays the elements of the rows' array.
  std::vector<Variant> rows;
  rows.reserve(packet.rows.size());
  for (auto& row : packet.rows) rows.push_back(VarArrayOf(std::move(row)));
  return PacketOf(packet.fieldNames, std::move(rows));
}

TDataPacket ParseDataPacket(Variant packet) {
  // The packet is owned here, so `top` and the later loop may refer into it and move its values.
  const auto& top = OneDimElements(packet, "the packet");
  if (top.size() != 2) Invalid("the packet must have two elements");
  TDataPacket out;
  for (const Variant& name : OneDimElements(top[0], "the field list")) {
    if (!name.IsText()) Invalid("a field name is not a text");
    out.fieldNames.push_back(name.AsString());
  }
  const auto& rows = OneDimElements(top[1], "the row list");
  // Every row checked before any is taken, so a bad packet raises with
  // nothing half moved.
  for (size_t r = 0; r < rows.size(); ++r)
    if (OneDimElements(rows[r], "a row").size() != out.fieldNames.size())
      Invalid("row " + std::to_string(r) + " has the wrong width");
  out.rows.reserve(rows.size());
  // Walks the packet's own mutable elements rather than the const `rows` view so the values can be
  // moved; the checks above guarantee each is a row array of the right width.
  for (Variant& row : packet.Array().Elements()[1].Array().Elements())
    out.rows.push_back(std::move(row.Array().Elements()));
  return out;
}

TDataPacket ReadProvider(const Variant& appServer, const std::string& providerName) {
  if (appServer.IsEmpty() || appServer.IsNull()) throw EOleError("No application server");
  if (appServer.Kind() == VarKind::Dispatch) {
    const DispatchPtr object = appServer.AsDispatch();
    // Only a dispatch object can serve rows directly; a false answer leaves `packet` unchanged and
    // falls through to the late-bound call.
    if (auto* source = dynamic_cast<IPacketSource*>(object.get())) {
      TDataPacket packet;
      if (source->TryReadPacket(providerName, packet)) return packet;
    }
  }
  // The call's answer is a temporary, so ParseDataPacket moves its values rather than copying
  // them.
  return ParseDataPacket(CallMethod(appServer, kGetRecordsMethod, {Variant(providerName)}));
}

}  // namespace qz
