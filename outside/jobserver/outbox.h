// The outbox: when a job with recipients ends (done or failed), one
// notification per recipient and channel (message, short text, e-mail) is
// written to the table OUTBOX of the job store (a file or a database
// server alike), with the job number,
// the outcome and the output files. A notification is written once: the
// same job, recipient row and channel are never queued again (a restart
// that reports the job again adds nothing).
//
// Every notice is delivered by its channel or marked "FAILED" with the
// reason:
// - MESSAGE: the job server's own message list. The notice is the message;
//   it is "SENT" once queued, and its recipient lists it (OutboxOf).
// - SMS: the SMS gateway of SetSmsGateway (by default QZ_SMS_URL), an HTTP
//   address taking POSTed form fields "to" and "text" (see
//   outside/smsgateway).
// - MAIL: the SMTP server of SetSmtp (libcurl; by default QZ_SMTP_URL and
//   QZ_SMTP_FROM).
// Without a gateway or mail server the notice fails ("no ... is
// configured"). A send that fails is tried again later, after 1, 2, 4 ...
// times the retry pause (SetRetry; 60 s), up to the last attempt (5), then
// fails with the last reason; the attempt and its next time are kept in the
// notice's state text ("attempt 2 of 5 failed, next at 2026-03-09 10:31:00
// UTC: ..."), so a restart carries on. A notice is marked "SENDING" before
// it is handed over, so a crash between the two never sends it twice; such
// a notice is left for a person to check.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "jobserver/jobstore.h"
#include "platform/sys/textutil.h"

namespace qz {

class TOutbox {
 public:
  explicit TOutbox(std::shared_ptr<TJobStore> store);
  // The store at `where`, shared with the rest of this process.
  explicit TOutbox(const std::string& where);
  TOutbox(const TOutbox&) = delete;
  TOutbox& operator=(const TOutbox&) = delete;

  // smtp://host:port (or smtps://) and the sender address; empty: no mail.
  void SetSmtp(const std::string& url, const std::string& from);
  // http(s)://host:port/path of the SMS gateway; empty: no short texts.
  void SetSmsGateway(const std::string& url);
  // The pause before the first retry, in seconds, and the attempts in all.
  void SetRetry(int pauseSeconds, int attempts);
  // The clock (seconds since 1970 UTC) retries are planned by.
  void SetClock(std::function<int64_t()> clock) { clock_ = std::move(clock); }

  // Queues the notifications of an ended job (its parameters' element 12 is
  // the recipients text) and delivers them. Answers how many were queued;
  // a recipients text that cannot be read queues nothing and says why.
  int JobEnded(const TJobRecord& job, std::string* why = nullptr);
  // Queues from a recipients text (UTF-8).
  int Queue(const TJobRecord& job, const std::string& recipients, std::string* why = nullptr);
  // Delivers the unsent notices that are due (retries whose time has come);
  // answers how many were delivered.
  int Deliver();
  int SendMail() { return Deliver(); }
  std::vector<TOutboxItem> Items(const std::string& jobNo = {});

 private:
  std::shared_ptr<TJobStore> store_;
  std::string smtpUrl_, smtpFrom_, smsUrl_;
  int retryPause_ = 60, attempts_ = 5;
  std::function<int64_t()> clock_;
};

// The recipients text of a job's parameters (element 12 of its environment).
std::string RecipientsOf(const TJobRecord& job);

// The outbox as the job server's provider "pvdOutbox" answers it (one row
// per notification, the fields below, texts wide), for erpshell's listing.
inline constexpr const char* kOutboxProvider = "pvdOutbox";
inline constexpr const char* kOutboxFields[] = {"ID",    "JOBNO",   "RECIPIENT", "NAME",
                                                "ROWNO", "CHANNEL", "ADDRESS",   "SUBJECT",
                                                "BODY",  "STATE",   "STATETEXT", "CREATED"};
class Variant;
Variant OutboxPacket(const std::vector<TOutboxItem>& items);
// The notifications a client may list: all of them in process (user ""),
// to a logged-in user those addressed to them and those of the jobs they
// made.
std::vector<TOutboxItem> OutboxOf(TJobStore& store, const std::string& user);

// The listing erpshell and jobserverd print (UTF-8):
//   outbox N
//   notice JOBNO row R RECIPIENT "name" CHANNEL to "address" STATE ["why"] CREATED
//     subject "..."
//     body "..."
inline std::string FormatOutbox(const std::vector<TOutboxItem>& items) {
  auto quote = [](const std::string& s) {
    std::string q;
    AppendQuoted(q, s, TQuoteStyle::Script);  // as erpshell prints every text
    return q;
  };
  std::string out = "outbox " + std::to_string(items.size()) + "\n";
  for (const TOutboxItem& i : items) {
    out += "notice " + i.jobNo + " row " + std::to_string(i.row) + " " + i.recipientId + " " +
           quote(i.recipientName) + " " + i.channel + " to " + quote(i.address) + " " + i.state;
    if (!i.stateText.empty()) out += " " + quote(i.stateText);
    out += " " + i.created + "\n  subject " + quote(i.subject) + "\n  body " + quote(i.body) + "\n";
  }
  return out;
}

}  // namespace qz
