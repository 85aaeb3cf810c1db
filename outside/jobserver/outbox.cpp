#include "jobserver/outbox.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "jobserver/varjson.h"
#include "platform/net/curlapi.h"
#include "platform/net/datapacket.h"
#include "platform/sys/codepage.h"
#include "platform/xml/xmldoc.h"

namespace qz {

namespace {

// A recipients text a client handed in: about 200 bytes a row, 1000 rows.
constexpr size_t kMaxRecipientsText = size_t(256) << 10;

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
  // The mail's bytes, not a C string: no terminator.
  std::memcpy(out, b->text.data() + b->at, n);  // NOLINT(bugprone-not-null-terminated-result)
  b->at += n;
  return n;
}

std::string SendOne(const TCurlApi& api, const std::string& url, const std::string& from,
                    const TOutboxItem& item) {
  CURL* curl = api.easyInit();
  if (!curl) return "the mail client cannot be started";
  TMailBody body{"From: " + OneLine(from) + "\r\nTo: " + OneLine(item.address) +
                 "\r\nSubject: " + OneLine(item.subject) +
                 "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + item.body + "\r\n"};
  char error[CURL_ERROR_SIZE] = "";
  curl_slist* to = api.slistAppend(nullptr, ("<" + OneLine(item.address) + ">").c_str());
  api.easySetopt(curl, CURLOPT_URL, url.c_str());
  api.easySetopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  api.easySetopt(curl, CURLOPT_MAIL_FROM, ("<" + OneLine(from) + ">").c_str());
  api.easySetopt(curl, CURLOPT_MAIL_RCPT, to);
  api.easySetopt(curl, CURLOPT_READFUNCTION, ReadBody);
  api.easySetopt(curl, CURLOPT_READDATA, &body);
  api.easySetopt(curl, CURLOPT_UPLOAD, 1L);
  api.easySetopt(curl, CURLOPT_NOSIGNAL, 1L);
  api.easySetopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
  api.easySetopt(curl, CURLOPT_TIMEOUT, 60L);
  api.easySetopt(curl, CURLOPT_ERRORBUFFER, error);
  const CURLcode rc = api.easyPerform(curl);
  api.slistFreeAll(to);
  api.easyCleanup(curl);
  return rc == CURLE_OK ? std::string() : (*error ? error : api.easyStrerror(rc));
}

// A short text through the gateway: the form fields "to" and "text".
// Empty when taken; else why not, with `lasting` set when trying again
// cannot help (the gateway refused the message itself).
std::string SendSms(const TCurlApi& api, const std::string& url, const TOutboxItem& item, bool& lasting) {
  lasting = false;
  CURL* curl = api.easyInit();
  if (!curl) return "the HTTP client cannot be started";
  auto field = [&api, curl](const std::string& s) {
    char* e = api.easyEscape(curl, s.data(), int(s.size()));
    std::string r = e ? e : "";
    api.free(e);
    return r;
  };
  const std::string form = "to=" + field(item.address) + "&text=" + field(item.subject + "\n" + item.body);
  std::string answer;
  char error[CURL_ERROR_SIZE] = "";
  api.easySetopt(curl, CURLOPT_URL, url.c_str());
  api.easySetopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  api.easySetopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  api.easySetopt(curl, CURLOPT_POSTFIELDS, form.c_str());
  api.easySetopt(curl, CURLOPT_POSTFIELDSIZE, long(form.size()));
  api.easySetopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char* d, size_t size, size_t n, void* u) {
        auto* a = static_cast<std::string*>(u);
        if (a->size() < 1024) a->append(d, std::min(size * n, 1024 - a->size()));
        return size * n;
      });
  api.easySetopt(curl, CURLOPT_WRITEDATA, &answer);
  api.easySetopt(curl, CURLOPT_NOSIGNAL, 1L);
  api.easySetopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
  api.easySetopt(curl, CURLOPT_TIMEOUT, 30L);
  api.easySetopt(curl, CURLOPT_ERRORBUFFER, error);
  const CURLcode rc = api.easyPerform(curl);
  long status = 0;
  api.easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  api.easyCleanup(curl);
  if (rc != CURLE_OK) return *error ? error : api.easyStrerror(rc);
  if (status >= 200 && status <= 299) return {};
  lasting = status >= 400 && status <= 499;
  return "the SMS gateway answered HTTP " + std::to_string(status) +
         (answer.empty() ? "" : ": " + OneLine(answer));
}

// "2026-03-09 10:31:00" (UTC) and back; 0 for a text that is no such time.
std::string UtcText(int64_t t) {
  const time_t tt = time_t(t);
  tm parts{};
  gmtime_r(&tt, &parts);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &parts);
  return buf;
}

// The attempts made and the next one's time, as a failed send left them in
// the state text; nothing for a notice never tried.
void ReadRetry(const std::string& text, int& attempt, int64_t& due) {
  attempt = 0;
  due = 0;
  int n = 0, of = 0;
  tm parts{};
  if (std::sscanf(text.c_str(), "attempt %d of %d failed, next at %d-%d-%d %d:%d:%d UTC", &n, &of,
                  &parts.tm_year, &parts.tm_mon, &parts.tm_mday, &parts.tm_hour, &parts.tm_min,
                  &parts.tm_sec) != 8)
    return;
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  attempt = n;
  due = int64_t(timegm(&parts));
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
    packet.rows.push_back({Variant(int(i.id)), wide(i.jobNo), wide(i.recipientId), wide(i.recipientName),
                           Variant(i.row), wide(i.channel), wide(i.address), wide(i.subject), wide(i.body),
                           wide(i.state), wide(i.stateText), wide(i.created)});
  return MakeDataPacket(packet);
}

std::vector<TOutboxItem> OutboxOf(TJobStore& store, const std::string& user) {
  std::vector<TOutboxItem> items = store.Notices();
  if (!user.empty())
    std::erase_if(items, [&](const TOutboxItem& i) {
      if (Trim(i.recipientId) == user) return false;  // addressed to them
      const std::optional<TJobRecord> job = store.FindJob(i.jobNo);
      return !job || job->creator != user;
    });
  return items;
}

TOutbox::TOutbox(std::shared_ptr<TJobStore> store) : store_(std::move(store)) {
  if (!store_) throw std::invalid_argument("outbox: no job store");
  // The mail server of the site, when one is configured.
  const char* url = std::getenv("QZ_SMTP_URL");
  const char* from = std::getenv("QZ_SMTP_FROM");
  if (url && *url) SetSmtp(url, from && *from ? from : "jobserver@localhost");
  const char* sms = std::getenv("QZ_SMS_URL");
  if (sms && *sms) SetSmsGateway(sms);
  clock_ = [] { return int64_t(std::time(nullptr)); };
}

TOutbox::TOutbox(const std::string& where) : TOutbox(TJobStore::Shared(where)) {}

void TOutbox::SetSmtp(const std::string& url, const std::string& from) {
  smtpUrl_ = url;
  smtpFrom_ = from;
}

void TOutbox::SetSmsGateway(const std::string& url) {
  smsUrl_ = url;
}

void TOutbox::SetRetry(int pauseSeconds, int attempts) {
  retryPause_ = std::max(0, pauseSeconds);
  attempts_ = std::max(1, attempts);
}

int TOutbox::JobEnded(const TJobRecord& job, std::string* why) {
  const int n = Queue(job, RecipientsOf(job), why);
  Deliver();
  return n;
}

int TOutbox::Queue(const TJobRecord& job, const std::string& recipients, std::string* why) {
  if (recipients.empty() || recipients == "N") return 0;
  TXmlDocument doc;
  TXmlLoadOptions options;
  options.maxBytes = kMaxRecipientsText;
  options.textIsUtf8 = true;
  if (!doc.LoadXML(recipients, options) || doc.DocumentElement().NodeName() != "Root") {
    if (why)
      *why = "the recipients text cannot be read: " + (doc.Loaded() ? "no Root" : doc.ParseErrorReason());
    return 0;
  }
  const bool failed = job.status != kJobFinished;
  const std::string subject =
      "Job " + job.jobNo + " (" + job.programme + ") " + (failed ? "failed" : "is done");
  std::string body = subject + ".";
  if (!job.errorText.empty()) body += "\n" + job.errorText;
  for (const std::string& f : job.outputs) body += "\n" + f;

  std::vector<TOutboxItem> items;
  TXmlNode root = doc.DocumentElement();
  const int count = root.ChildCount();
  // Each "R<n>" found in one pass (a search per row took time growing with
  // the square of the rows).
  std::unordered_map<std::string, TXmlNode> rows;
  for (const TXmlNode& child : root.SelectNodes("*")) rows.emplace(child.NodeName(), child);
  for (int b = 1; b <= count && b <= 1000; ++b) {
    const auto found = rows.find("R" + std::to_string(b));
    TXmlNode r = found == rows.end() ? TXmlNode() : found->second;
    if (!r || r.Attribute("ID").empty()) continue;
    const std::string msg = r.Attribute("Msg");
    const std::pair<const char*, std::string> channels[] = {
        {"MESSAGE", r.Attribute("ID")}, {"SMS", r.Attribute("Mob")}, {"MAIL", r.Attribute("Mail")}};
    for (size_t k = 0; k < 3; ++k) {
      if (msg.size() <= k || msg[k] != 'Y') continue;
      // Asked for without an address: kept as failed, so nobody is silently left out.
      const bool none = channels[k].second.empty();
      TOutboxItem item;
      item.jobNo = job.jobNo;
      item.recipientId = r.Attribute("ID");
      item.recipientName = r.Attribute("Name");
      item.row = b;
      item.channel = channels[k].first;
      item.address = channels[k].second;
      item.subject = subject;
      item.body = body;
      // A message is delivered by being kept: its recipient lists it.
      const bool message = k == 0;
      item.state = none ? "FAILED" : message ? "SENT" : "UNSENT";
      item.stateText = none      ? "no address for this channel"
                       : message ? "in the message list of " + item.address
                                 : "";
      items.push_back(std::move(item));
    }
  }
  return store_->AddNotices(items);
}

int TOutbox::Deliver() {
  int sent = 0;
  const int64_t now = clock_();
  for (const TOutboxItem& item : Items()) {
    if (item.state != "UNSENT") continue;
    if (item.channel == "MESSAGE") {
      // Queued before messages were kept as delivered.
      store_->SetNoticeState(item.id, "SENT", "in the message list of " + item.address);
      ++sent;
      continue;
    }
    const bool mail = item.channel == "MAIL";
    if ((mail ? smtpUrl_ : smsUrl_).empty()) {
      store_->SetNoticeState(
          item.id, "FAILED",
          mail ? "no mail server is configured (QZ_SMTP_URL)" : "no SMS gateway is configured (QZ_SMS_URL)");
      continue;
    }
    int attempt = 0;
    int64_t due = 0;
    ReadRetry(item.stateText, attempt, due);
    if (due > now) continue;
    // Claimed first: a crash after this line never sends it again.
    if (!store_->ClaimNotice(item.id)) continue;
    bool lasting = false;
    std::string error;
    try {
      const TCurlApi& api = Curl();  // opened by the first notice sent
      error = mail ? SendOne(api, smtpUrl_, smtpFrom_, item) : SendSms(api, smsUrl_, item, lasting);
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
    if (error.empty()) {
      store_->SetNoticeState(item.id, "SENT", "");
      ++sent;
    } else if (lasting || attempt + 1 >= attempts_) {
      store_->SetNoticeState(
          item.id, "FAILED",
          attempt == 0 ? error : "after " + std::to_string(attempt + 1) + " attempts: " + error);
    } else {
      // Again later, each pause twice the one before.
      const int64_t next = now + int64_t(retryPause_) * (int64_t(1) << std::min(attempt, 20));
      store_->SetNoticeState(item.id, "UNSENT",
                             "attempt " + std::to_string(attempt + 1) + " of " + std::to_string(attempts_) +
                                 " failed, next at " + UtcText(next) + " UTC: " + error);
    }
  }
  return sent;
}

std::vector<TOutboxItem> TOutbox::Items(const std::string& jobNo) {
  return store_->Notices(jobNo);
}

}  // namespace qz
