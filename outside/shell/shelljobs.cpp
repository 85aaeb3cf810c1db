/*
 * Carries the shell's job list, outbox and job actions to the job server. The server object is
 * made on first use and reused by every later call: in process by its prog id when no server is
 * given, otherwise through a socket connection to HOST:PORT. List and ListOutbox read a provider's
 * data packet, find their fields by name and print each row. Act maps an action word onto a server
 * method and prints what was done.
 */
#include "shelljobs.h"

#include "jobserver/dmprinttally.h"
#include "jobserver/outbox.h"
#include "platform/com/dispatch.h"
#include "platform/net/datapacket.h"
#include "platform/net/socketconnection.h"
#include "platform/sys/codepage.h"
#include "shellserver.h"
#include "shellvalue.h"

namespace qz {

namespace {

// A report run may take long; the call waits for it, but not for ever.
constexpr int kRunReplyTimeoutMs = 30 * 60 * 1000;

// Empty, null and array values give empty text, as does any value whose conversion throws, so one
// odd field never stops a listing.
std::string Utf8Of(const Variant& v) {
  if (v.IsEmpty() || v.IsNull() || v.IsArray()) return {};
  if (v.Kind() == VarKind::OleStr) return WideToUtf8(v.RawWide());
  try {
    return WideToUtf8(v.AsWide());
  } catch (const std::exception&) {
    return {};
  }
}

// A "Request1" kind is direct whatever its mode; for example, kind "Q" with mode 2 and run time
// "10:00" gives "at 10:00", and an unknown mode gives "queue".
std::string ModeText(const std::string& kind, int mode, const std::string& runTime) {
  if (kind == "Request1") return "direct";
  switch (mode) {
    case 1:
      return "at-once";
    case 2:
      return "at " + runTime;
    default:
      return "queue";
  }
}

}  // namespace

TShellJobs::TShellJobs(std::string server) : server_(std::move(server)) {}

// The object is released before the connection it came from is closed.
TShellJobs::~TShellJobs() {
  object_.Clear();
  if (connection_) connection_->Close();
}

// A server string that does not parse as HOST:PORT throws before any connection is made.
Variant TShellJobs::Server() {
  if (!object_.IsEmpty()) return object_;
  if (server_.empty()) {
    object_ = CreateOleObject(kPrintTallyProgId);
    return object_;
  }
  std::string host;
  int port = 0;
  if (!ParseServerSpec(server_, host, port)) throw EOleError("not a server HOST:PORT: " + server_);
  connection_ = std::make_unique<TSocketConnection>();
  connection_->SetHost(host);
  connection_->SetPort(port);
  connection_->SetServerName(kPrintTallyProgId);
  connection_->SetReplyTimeout(kRunReplyTimeoutMs);
  connection_->Open();
  object_ = connection_->AppServer();
  return object_;
}

void TShellJobs::List(std::ostream& out) {
  const TDataPacket packet = ReadProvider(Server(), kJobsProvider);
  // A missing field throws with its name, so a packet lacking any of the fourteen fields stops the
  // listing before anything is printed.
  auto column = [&](const char* name) -> int {
    for (size_t i = 0; i < packet.fieldNames.size(); ++i)
      if (packet.fieldNames[i] == name) return static_cast<int>(i);
    throw EOleError(std::string("the job list has no field ") + name);
  };
  const int jobNo = column("JOB_NO"), kind = column("KIND"), programme = column("PROGRAMME"),
            creator = column("CREATOR"), mode = column("MODE"), runTime = column("RUN_TIME"),
            status = column("STATUS"), progress = column("PROGRESS"), stage = column("STAGE"),
            start = column("START_TIME"), end = column("END_TIME"), error = column("ERROR_TEXT"),
            message = column("MESSAGE"), outputs = column("OUTPUTS");
  out << "jobs " << packet.rows.size() << "\n";
  for (const std::vector<Variant>& row : packet.rows) {
    int modeValue = 0, percent = 0;
    // A mode or progress that is not a number leaves 0, which prints as queue and 0%, and the row
    // is still shown.
    try {
      modeValue = row[mode].AsInt();
      percent = row[progress].AsInt();
    } catch (const std::exception&) {
    }
    const std::string state = Utf8Of(row[status]);
    out << "job " << Utf8Of(row[jobNo]) << " " << Utf8Of(row[programme]) << " " << Utf8Of(row[creator]) << " "
        << ModeText(Utf8Of(row[kind]), modeValue, Utf8Of(row[runTime])) << " " << state;
    // A figure only where a worker has taken the job.
    if (!Utf8Of(row[start]).empty()) {
      out << " " << percent << "%";
      if (!Utf8Of(row[stage]).empty()) out << " " << Utf8Of(row[stage]);
    }
    if (!Utf8Of(row[start]).empty()) out << " start " << Utf8Of(row[start]);
    if (!Utf8Of(row[end]).empty()) out << " end " << Utf8Of(row[end]);
    out << "\n";
    const std::string paths = Utf8Of(row[outputs]);
    // OUTPUTS holds paths separated by newlines; empty pieces are skipped, so "a.pdf\n\nb.html"
    // prints two output lines.
    for (size_t p = 0; p < paths.size();) {
      size_t nl = paths.find('\n', p);
      if (nl == std::string::npos) nl = paths.size();
      if (nl > p) out << "  output " << paths.substr(p, nl - p) << "\n";
      p = nl + 1;
    }
    const std::string errorText = Utf8Of(row[error]), messageText = Utf8Of(row[message]);
    if (!errorText.empty()) out << "  error " << QuoteUtf8(errorText) << "\n";
    // The message is printed only when it differs from the error text.
    if (!messageText.empty() && messageText != errorText)
      out << "  message " << QuoteUtf8(messageText) << "\n";
  }
  out.flush();
}

void TShellJobs::ListOutbox(std::ostream& out) {
  const TDataPacket packet = ReadProvider(Server(), kOutboxProvider);
  // Each slot holds the packet column of the matching kOutboxFields entry, and the indexes used
  // below follow that array's order.
  int at[std::size(kOutboxFields)];
  for (size_t f = 0; f < std::size(kOutboxFields); ++f) {
    at[f] = -1;
    for (size_t i = 0; i < packet.fieldNames.size(); ++i)
      if (packet.fieldNames[i] == kOutboxFields[f]) at[f] = int(i);
    if (at[f] < 0) throw EOleError(std::string("the outbox has no field ") + kOutboxFields[f]);
  }
  std::vector<TOutboxItem> items;
  for (const std::vector<Variant>& row : packet.rows) {
    auto text = [&](size_t f) { return Utf8Of(row[size_t(at[f])]); };
    TOutboxItem i;
    i.jobNo = text(1);
    i.recipientId = text(2);
    i.recipientName = text(3);
    // An id or row that is not a number leaves the item's own defaults.
    try {
      i.id = row[size_t(at[0])].AsInt();
      i.row = row[size_t(at[4])].AsInt();
    } catch (const std::exception&) {
    }
    i.channel = text(5);
    i.address = text(6);
    i.subject = text(7);
    i.body = text(8);
    i.state = text(9);
    i.stateText = text(10);
    i.created = text(11);
    items.push_back(std::move(i));
  }
  out << FormatOutbox(items);
  out.flush();
}

void TShellJobs::Act(const std::string& action, const std::string& jobNo, std::ostream& out) {
  const Variant number(Utf8ToWide(jobNo));
  if (action == "again") {
    // RunJobAgain answers the number of the job it made.
    const Variant made = CallMethod(Server(), "RunJobAgain", std::initializer_list<Variant>{number});
    out << "job " << jobNo << " run again as job " << Utf8Of(made) << "\n";
  } else if (action == "keep" || action == "unkeep") {
    CallMethod(Server(), "KeepJob", std::initializer_list<Variant>{number, Variant(action == "keep")});
    out << "job " << jobNo << (action == "keep" ? " kept" : " no longer kept") << "\n";
  } else {
    // An action word not in this table throws before the server is called.
    static const std::pair<const char*, const char*> kCalls[] = {
        {"cancel", "CancelJob"}, {"pause", "PauseJob"}, {"resume", "ResumeJob"}, {"end", "EndJob"}};
    const char* call = nullptr;
    for (const auto& [name, method] : kCalls)
      if (action == name) call = method;
    if (!call) throw EOleError("unknown job action " + action);
    CallMethod(Server(), call, std::initializer_list<Variant>{number});
    const char* done = action == "cancel"   ? " cancelled"
                       : action == "pause"  ? " paused"
                       : action == "resume" ? " resumed"
                                            : " ended";
    out << "job " << jobNo << done << "\n";
  }
  out.flush();
}

// The server's answer is read as a whole number.
int TShellJobs::RunDueJobs() {
  return CallMethod(Server(), "RunDueJobs", std::initializer_list<Variant>{}).AsInt();
}

}  // namespace qz
