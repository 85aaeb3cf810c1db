/*
 * Serves one XML method over loopback HTTP from a read-only SQLite database. A POST handler on a
 * background thread takes the method from a header and the request from the body. AnswerCall
 * routes them to Answer1, which checks the user and the company before listing the portal users as
 * XML records. AnswerCall then reads the status code back out of the reply text, so the handler
 * can log who asked and with what result. When another encoding is set, the handler rewrites the
 * XML declaration and converts the whole reply.
 */
#include "portal/portalserver.h"

#include <httplib.h>

#include <thread>
#include <vector>

#include "platform/sys/codepage.h"
#include "platform/sys/eventlog.h"
#include "platform/sys/textutil.h"
#include "platform/xml/xmldoc.h"
#include "sqlitekit/sqlitekit.h"

namespace qz::portal {

namespace {

// Apostrophes are kept as they are, since every attribute written here is double-quoted.
std::string Escape(const std::string& s) {
  std::string r;
  for (char c : s) {
    switch (c) {
      case '&':
        r += "&amp;";
        break;
      case '<':
        r += "&lt;";
        break;
      case '>':
        r += "&gt;";
        break;
      case '"':
        r += "&quot;";
        break;
      default:
        r += c;
    }
  }
  return r;
}

// The code goes in raw and the description escaped; content must already be escaped XML. Every
// reply starts with the UTF-8 declaration that the HTTP handler rewrites when re-encoding.
std::string Reply(const std::string& code, const std::string& description, const std::string& content = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Response><Status code=\"" + code + "\" Description=\"" +
         Escape(description) + "\"/><Content>" + content + "</Content></Response>";
}

// Rows of a read-only query with bound texts.
bool Query(const std::string& db, const char* sql, const std::vector<std::string>& args,
           std::vector<std::vector<std::string>>& rows, std::string& why) {
  // h stays null if opening fails, and sqlite3_close accepts null, so each exit closes exactly
  // once. The statement is destroyed on leaving the try block, before either close.
  sqlite3* h = nullptr;
  try {
    h = SqliteOpen(db, SQLITE_OPEN_READONLY);
    TSqliteStatement st(h, sql);
    // Values bind in order from 1; a query that names ?1 twice, as the user check does, uses one
    // text for both.
    for (size_t i = 0; i < args.size(); ++i) st.Bind(int(i + 1), args[i]);
    while (st.Step()) {
      std::vector<std::string> row;
      row.reserve(size_t(st.Columns()));
      for (int c = 0; c < st.Columns(); ++c) row.push_back(st.Text(c));
      rows.push_back(std::move(row));
    }
  } catch (const std::exception& e) {
    why = e.what();
    sqlite3_close(h);
    return false;
  }
  sqlite3_close(h);
  return true;
}

}  // namespace

struct TPortalServer::TImpl {
  httplib::Server server;
  std::thread thread;
};

TPortalServer::TPortalServer(std::string databasePath) : database_(std::move(databasePath)) {}

TPortalServer::~TPortalServer() {
  Stop();
}

std::string TPortalServer::Answer(const std::string& method, const std::string& request) const {
  TCall call;
  return AnswerCall(method, request, call);
}

std::string TPortalServer::AnswerCall(const std::string& method, const std::string& request,
                                      TCall& call) const {
  // Answer1 fills user and company as soon as they are parsed, so the log record has them even
  // when a later check fails.
  std::string reply = Answer1(method, request, call.user, call.company);
  const size_t at = reply.find("code=\"");
  // Takes the first code="..." in the text, which is the Status element's, since Reply writes it
  // before the description and content; ...code="3"... gives "3".
  if (at != std::string::npos) call.code = reply.substr(at + 6, reply.find('"', at + 6) - at - 6);
  return reply;
}

std::string TPortalServer::Answer1(const std::string& method, const std::string& request, std::string& user,
                                   std::string& company) const {
  // Any other name gets code 1, including an empty one from a request without the header.
  if (method != "PORTAL.getAllUser") return Reply("1", "Unknown method: " + method);
  TXmlDocument doc;
  // Parsing is capped at 1 MiB, the same limit as the HTTP payload.
  if (!doc.LoadXML(request, size_t(1) << 20))
    return Reply("2", "The request is not XML: " + doc.ParseErrorReason());
  // Ids arrive as the client keeps them, blank-padded to their field width.
  user = Trim(doc.SelectSingleNode("/Request/Access/Authentication/@user").Text(), " ");
  company = Trim(doc.SelectSingleNode("/Request/Access/Organization/@name").Text(), " ");
  std::vector<std::vector<std::string>> rows;
  std::string why;
  // The user is known when an active system user (MA009 = 'Y') or a portal user has that id; the
  // UNION lets either table answer.
  if (!Query(database_,
             "SELECT 1 FROM KRNMA WHERE MA001 = ?1 AND MA009 = 'Y' UNION SELECT 1 FROM PORTALUSER WHERE "
             "PU001 = ?1",
             {user}, rows, why))
    return Reply("9", "The portal cannot read its users: " + why);
  if (rows.empty()) return Reply("3", "Unknown user: " + user);
  rows.clear();
  // A failed read and an unknown company both answer code 4 here, while the user check tells them
  // apart with 9.
  if (!Query(database_, "SELECT 1 FROM COMPANY WHERE CO001 = ?", {company}, rows, why) || rows.empty())
    return Reply("4", "Unknown organization: " + company);
  rows.clear();
  if (!Query(database_, "SELECT PU001, PU002, PU003, PU004 FROM PORTALUSER ORDER BY PU001", {}, rows, why))
    return Reply("9", "The portal cannot read its users: " + why);
  std::string content;
  // Each row has the four selected columns, so r[0] to r[3] exist; every database value is
  // escaped.
  for (const auto& r : rows)
    content += "<Record><Field name=\"Id\" value=\"" + Escape(r[0]) + "\"/><Field name=\"Name\" value=\"" +
               Escape(r[1]) + "\"/><Field name=\"Mobile\" value=\"" + Escape(r[2]) +
               "\"/><Field name=\"Mail\" value=\"" + Escape(r[3]) + "\"/></Record>";
  return Reply("0", "OK", content);
}

bool TPortalServer::SetReplyEncoding(const std::string& charset) {
  const std::string name = UpperAscii(charset);
  // Maps the three names, in any letter case, to their Windows code pages; 0 means refused.
  const int cp = name == "UTF-8" ? 65001 : name == "GB2312" ? 936 : name == "BIG5" ? 950 : 0;
  if (!cp) return false;
  // BIG5 is stored as "Big5"; the other two keep the upper-cased name. That text goes into both
  // the declaration and the charset.
  encoding_ = cp == 950 ? "Big5" : name;
  codePage_ = cp;
  return true;
}

int TPortalServer::Start(int port) {
  Stop();
  impl_ = std::make_unique<TImpl>();
  // Bodies over 1 MiB are refused by the HTTP layer before the handler runs.
  impl_->server.set_payload_max_length(size_t(1) << 20);
  impl_->server.set_read_timeout(10, 0);
  // One request per connection: stopping never waits on an idle client.
  impl_->server.set_keep_alive_max_count(1);
  // Every POST path is served, and only the method header chooses the answer. The handler runs on
  // server threads and reads the encoding and log settings, which is why they must be set before
  // Start.
  impl_->server.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
    TCall call;
    const std::string method = req.get_header_value("X-Wirelink-Method");
    std::string reply = AnswerCall(method, req.body, call);
    if (eventLog_)
      TEventLog::Process().Write(call.code == "0" ? "info" : "warning", "request",
                                 {{"method", method},
                                  {"user", call.user},
                                  {"company", call.company},
                                  {"code", call.code},
                                  {"peer", req.remote_addr}});
    // The declaration is rewritten before conversion, so the converted text names the encoding it
    // is in.
    if (codePage_ != 65001) {
      const std::string utf8Decl = "encoding=\"UTF-8\"";
      reply.replace(reply.find(utf8Decl), utf8Decl.size(), "encoding=\"" + encoding_ + "\"");
      reply = Utf8ToCodePage(reply, codePage_);
    }
    res.set_content(reply, "text/xml; charset=" + encoding_);
  });
  // Port 0 takes any free port and reports the one chosen; a fixed port reports itself, or -1 when
  // binding fails.
  const int bound = port == 0 ? impl_->server.bind_to_any_port("127.0.0.1")
                              : (impl_->server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound < 0) {
    error_ = "The portal cannot listen on 127.0.0.1:" + std::to_string(port) + ".";
    impl_.reset();
    return -1;
  }
  // Bound already: a connection waits in the backlog until the loop runs.
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  return bound;
}

// Does nothing when not started, so the destructor and Start can both call it. stop() ends the
// listening loop, and join waits for it before the server is destroyed.
void TPortalServer::Stop() {
  if (!impl_) return;
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  impl_.reset();
}

}  // namespace qz::portal
