#include "jobserver/outbox.h"

#include <curl/curl.h>
#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include "jobserver/varjson.h"
#include "platform/net/datapacket.h"
#include "platform/sys/codepage.h"
#include "platform/xml/xmldoc.h"

namespace qz {

namespace {

const char kSchema[] = R"(
CREATE TABLE IF NOT EXISTS OUTBOX (
  ID INTEGER PRIMARY KEY AUTOINCREMENT,
  JOBNO TEXT NOT NULL,
  RECIPIENT TEXT NOT NULL,
  NAME TEXT NOT NULL DEFAULT '',
  ROWNO INTEGER NOT NULL,
  CHANNEL TEXT NOT NULL CHECK (CHANNEL IN ('MESSAGE', 'SMS', 'MAIL')),
  ADDRESS TEXT NOT NULL,
  SUBJECT TEXT NOT NULL,
  BODY TEXT NOT NULL,
  STATE TEXT NOT NULL DEFAULT 'UNSENT',
  STATETEXT TEXT NOT NULL DEFAULT '',
  CREATED TEXT NOT NULL DEFAULT (datetime('now')),
  UNIQUE (JOBNO, ROWNO, CHANNEL)
);)";

void Check(sqlite3* db, int rc, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw std::runtime_error(std::string("outbox: ") + what + ": " + sqlite3_errmsg(db));
}

struct TStmt {
  sqlite3* db;
  sqlite3_stmt* st = nullptr;
  TStmt(sqlite3* d, const char* sql) : db(d) { Check(db, sqlite3_prepare_v2(db, sql, -1, &st, nullptr), sql); }
  ~TStmt() { sqlite3_finalize(st); }
  TStmt& Bind(int i, const std::string& v) {
    sqlite3_bind_text(st, i, v.c_str(), int(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  TStmt& Bind(int i, long long v) {
    sqlite3_bind_int64(st, i, v);
    return *this;
  }
  int Step() {
    const int rc = sqlite3_step(st);
    Check(db, rc, "step");
    return rc;
  }
  std::string Text(int c) const {
    const auto* t = sqlite3_column_text(st, c);
    return t ? reinterpret_cast<const char*>(t) : "";
  }
};

// Lines that a header or address may not carry.
std::string OneLine(std::string s) {
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return s;
}

struct TMailBody {
  std::string text;
  size_t at = 0;
};

size_t ReadBody(char* out, size_t size, size_t count, void* user) {
  auto* b = static_cast<TMailBody*>(user);
  const size_t n = std::min(size * count, b->text.size() - b->at);
  std::memcpy(out, b->text.data() + b->at, n);
  b->at += n;
  return n;
}

std::string SendOne(const std::string& url, const std::string& from, const TOutboxItem& item) {
  CURL* curl = curl_easy_init();
  if (!curl) return "the mail client cannot be started";
  TMailBody body{"From: " + OneLine(from) + "\r\nTo: " + OneLine(item.address) + "\r\nSubject: " +
                 OneLine(item.subject) + "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + item.body + "\r\n"};
  char error[CURL_ERROR_SIZE] = "";
  curl_slist* to = curl_slist_append(nullptr, ("<" + OneLine(item.address) + ">").c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, ("<" + OneLine(from) + ">").c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, to);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadBody);
  curl_easy_setopt(curl, CURLOPT_READDATA, &body);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  const CURLcode rc = curl_easy_perform(curl);
  curl_slist_free_all(to);
  curl_easy_cleanup(curl);
  return rc == CURLE_OK ? std::string() : (*error ? error : curl_easy_strerror(rc));
}

}  // namespace

std::string RecipientsOf(const TJobRecord& job) {
  if (job.params.empty()) return {};
  try {
    const Variant params = JsonToVariant(job.params);
    if (!params.IsArray() || params.HighBound() < params.LowBound()) return {};
    const Variant& env = params[params.LowBound()];
    if (!env.IsArray() || env.HighBound() < 12) return {};
    return VariantToUtf8(env[12]);
  } catch (const std::exception&) {
    return {};
  }
}

Variant OutboxPacket(const std::vector<TOutboxItem>& items) {
  TDataPacket packet;
  packet.fieldNames.assign(std::begin(kOutboxFields), std::end(kOutboxFields));
  auto wide = [](const std::string& utf8) { return Variant(Utf8ToWide(utf8)); };
  for (const TOutboxItem& i : items)
    packet.rows.push_back({Variant(int(i.id)), wide(i.jobNo), wide(i.recipientId), wide(i.recipientName), Variant(i.row),
                           wide(i.channel), wide(i.address), wide(i.subject), wide(i.body), wide(i.state),
                           wide(i.stateText), wide(i.created)});
  return MakeDataPacket(packet);
}

std::vector<TOutboxItem> OutboxOf(TJobStore& store, const std::string& user) {
  if (!store.IsFile()) throw std::runtime_error("the outbox is kept only beside a job database file");
  std::vector<TOutboxItem> items = TOutbox(store.FileName()).Items();
  if (!user.empty())
    std::erase_if(items, [&](const TOutboxItem& i) {
      const std::optional<TJobRecord> job = store.FindJob(i.jobNo);
      return !job || job->creator != user;
    });
  return items;
}

TOutbox::TOutbox(const std::string& fileName) {
  if (sqlite3_open_v2(fileName.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    const std::string why = db_ ? sqlite3_errmsg(db_) : "cannot open";
    sqlite3_close(db_);
    throw std::runtime_error("outbox: " + fileName + ": " + why);
  }
  sqlite3_busy_timeout(db_, 5000);
  // The mail server of the site, when one is configured.
  const char* url = std::getenv("QZ_SMTP_URL");
  const char* from = std::getenv("QZ_SMTP_FROM");
  if (url && *url) SetSmtp(url, from && *from ? from : "jobserver@localhost");
  Check(db_, sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr), "schema");
}

TOutbox::~TOutbox() {
  sqlite3_close(db_);
}

void TOutbox::SetSmtp(const std::string& url, const std::string& from) {
  smtpUrl_ = url;
  smtpFrom_ = from;
}

int TOutbox::JobEnded(const TJobRecord& job, std::string* why) {
  const int n = Queue(job, RecipientsOf(job), why);
  SendMail();
  return n;
}

int TOutbox::Queue(const TJobRecord& job, const std::string& recipients, std::string* why) {
  if (recipients.empty() || recipients == "N") return 0;
  TXmlDocument doc;
  TXmlLoadOptions options;
  options.maxBytes = size_t(4) << 20;
  options.textIsUtf8 = true;
  if (!doc.LoadXML(recipients, options) || doc.DocumentElement().NodeName() != "Root") {
    if (why) *why = "the recipients text cannot be read: " + (doc.Loaded() ? "no Root" : doc.ParseErrorReason());
    return 0;
  }
  const bool failed = job.status != kJobFinished;
  const std::string subject = "Job " + job.jobNo + " (" + job.programme + ") " + (failed ? "failed" : "is done");
  std::string body = subject + ".";
  if (!job.errorText.empty()) body += "\n" + job.errorText;
  for (const std::string& f : job.outputs) body += "\n" + f;

  int queued = 0;
  TStmt begin(db_, "BEGIN IMMEDIATE");
  begin.Step();
  try {
    TStmt ins(db_,
              "INSERT OR IGNORE INTO OUTBOX (JOBNO, RECIPIENT, NAME, ROWNO, CHANNEL, ADDRESS, SUBJECT, BODY, STATE, "
              "STATETEXT) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    TXmlNode root = doc.DocumentElement();
    const int count = root.ChildCount();
    for (int b = 1; b <= count && b <= 1000; ++b) {
      TXmlNode r = root.SelectSingleNode("R" + std::to_string(b));
      if (!r || r.Attribute("ID").empty()) continue;
      const std::string msg = r.Attribute("Msg");
      const std::pair<const char*, std::string> channels[] = {
          {"MESSAGE", r.Attribute("ID")}, {"SMS", r.Attribute("Mob")}, {"MAIL", r.Attribute("Mail")}};
      for (size_t k = 0; k < 3; ++k) {
        if (msg.size() <= k || msg[k] != 'Y') continue;
        // Asked for without an address: kept as failed, so nobody is silently left out.
        const bool none = channels[k].second.empty();
        sqlite3_reset(ins.st);
        ins.Bind(1, job.jobNo).Bind(2, r.Attribute("ID")).Bind(3, r.Attribute("Name")).Bind(4, (long long)b);
        ins.Bind(5, std::string(channels[k].first)).Bind(6, channels[k].second).Bind(7, subject).Bind(8, body);
        ins.Bind(9, std::string(none ? "FAILED" : "UNSENT"));
        ins.Bind(10, std::string(none ? "no address for this channel" : ""));
        ins.Step();
        queued += sqlite3_changes(db_);
      }
    }
    TStmt(db_, "COMMIT").Step();
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  return queued;
}

int TOutbox::SendMail() {
  if (smtpUrl_.empty()) return 0;
  int sent = 0;
  for (const TOutboxItem& item : Items()) {
    if (item.channel != "MAIL" || item.state != "UNSENT") continue;
    // Claimed first: a crash after this line never sends the mail again.
    TStmt claim(db_, "UPDATE OUTBOX SET STATE = 'SENDING' WHERE ID = ? AND STATE = 'UNSENT'");
    claim.Bind(1, item.id).Step();
    if (sqlite3_changes(db_) != 1) continue;
    const std::string error = SendOne(smtpUrl_, smtpFrom_, item);
    TStmt done(db_, "UPDATE OUTBOX SET STATE = ?, STATETEXT = ? WHERE ID = ?");
    done.Bind(1, std::string(error.empty() ? "SENT" : "FAILED")).Bind(2, error).Bind(3, item.id).Step();
    if (error.empty()) ++sent;
  }
  return sent;
}

std::vector<TOutboxItem> TOutbox::Items(const std::string& jobNo) {
  TStmt q(db_,
          "SELECT ID, JOBNO, RECIPIENT, NAME, ROWNO, CHANNEL, ADDRESS, SUBJECT, BODY, STATE, STATETEXT, CREATED "
          "FROM OUTBOX WHERE ?1 = '' OR JOBNO = ?1 ORDER BY ID");
  q.Bind(1, jobNo);
  std::vector<TOutboxItem> items;
  while (q.Step() == SQLITE_ROW) {
    TOutboxItem i;
    i.id = sqlite3_column_int64(q.st, 0);
    i.jobNo = q.Text(1);
    i.recipientId = q.Text(2);
    i.recipientName = q.Text(3);
    i.row = sqlite3_column_int(q.st, 4);
    i.channel = q.Text(5);
    i.address = q.Text(6);
    i.subject = q.Text(7);
    i.body = q.Text(8);
    i.state = q.Text(9);
    i.stateText = q.Text(10);
    i.created = q.Text(11);
    items.push_back(std::move(i));
  }
  return items;
}

}  // namespace qz
