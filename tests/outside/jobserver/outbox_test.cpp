// The outbox: one notification per recipient and channel of an ended job,
// never queued twice, mail through an SMTP server (a small one on the
// loopback here), unreadable recipients texts refused with a reason.
#include "jobserver/outbox.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "jobserver/varjson.h"
#include "jobserver_testutil.h"
#include "smsgateway/smsgateway.h"
#include "support/closed_port.h"

namespace qz::test {
namespace {

// Each Y in Msg asks for one channel, in the order message, SMS, mail, as the first test's
// expected list shows. R1 (YNY) gets a message and a mail. R2 (YYN) gets a message and an SMS but
// has no Mob. That makes four notices per ended job.
const std::string kRecipients =
    "<?xml version=\"1.0\" encoding=\"GB2312\"?><Root>"
    "<R1 ID=\"ZHANGWEI\" Name=\"\xE5\xBC\xA0\xE4\xBC\x9F\" Mob=\"13800000101\" Mail=\"zw@example\" "
    "Type=\"1\" "
    "Msg=\"YNY\"/><R2 ID=\"P1002\" Name=\"\" Type=\"5\" Msg=\"YYN\"/></Root>";

// A finished job gets an empty error text and any other status gets "no data". The single output
// path is what a failed job's body is later expected to name.
TJobRecord EndedJob(const std::string& status) {
  TJobRecord job;
  job.jobNo = "202603150001";
  job.programme = "KXVR24";
  job.status = status;
  job.errorText = status == kJobFinished ? "" : "no data";
  job.outputs = {"/srv/out/KXVR24_202603150001.pdf"};
  return job;
}

// An SMTP server for one session: answers every command and keeps the mail.
class TOneMailServer {
 public:
  // The address starts with port 0, so bind takes a free loopback port and getsockname reads it
  // back into `port`. The backlog of 1 fits the single session. On failure `port` stays 0 and no
  // thread starts, so the destructor's join is skipped.
  TOneMailServer() {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listen_, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0 || ::listen(listen_, 1) != 0) {
      ADD_FAILURE() << "the test's mail server cannot listen on the loopback: " << std::strerror(errno);
      return;
    }
    port = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  // Joining first waits for the session to end on QUIT or a closed connection, so the listening
  // socket is not closed under a pending accept.
  ~TOneMailServer() {
    if (thread_.joinable()) thread_.join();
    close(listen_);
  }
  int port = 0;
  std::string received;

 private:
  // Serves exactly one accepted connection. It greets with 220, splits the input at CRLF and
  // answers 354 to DATA, 221 to QUIT and 250 to anything else. In data mode it gathers bytes up to
  // CRLF.CRLF and keeps them in `received`.
  void Serve() {
    const int c = accept(listen_, nullptr, nullptr);
    auto say = [c](const std::string& s) { send(c, s.data(), s.size(), MSG_NOSIGNAL); };
    say("220 test\r\n");
    std::string buf;
    bool data = false;
    char chunk[4096];
    for (;;) {
      const ssize_t n = recv(c, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      buf.append(chunk, size_t(n));
      size_t end;
      // In data mode nothing is answered until the terminator has arrived. The stored body stops
      // before the CRLF that precedes the dot. The erase of end + 5 drops that whole five-byte
      // terminator.
      if (data) {
        if ((end = buf.find("\r\n.\r\n")) == std::string::npos) continue;
        received = buf.substr(0, end);
        buf.erase(0, end + 5);
        data = false;
        // `received` is set before the 250 goes out, so a client that waits for this reply finds
        // the mail kept.
        say("250 queued\r\n");
      }
      // The loop stops as soon as DATA switches modes, leaving any later bytes in buf for the data
      // branch.
      while (!data && (end = buf.find("\r\n")) != std::string::npos) {
        const std::string line = buf.substr(0, end);
        buf.erase(0, end + 2);
        // rfind with position 0 only matches at the start, so this is a prefix test that ignores
        // the command's arguments.
        if (line.rfind("DATA", 0) == 0) {
          data = true;
          say("354 go on\r\n");
        } else if (line.rfind("QUIT", 0) == 0) {
          say("221 bye\r\n");
          close(c);
          return;
        } else {
          say("250 ok\r\n");
        }
      }
    }
    close(c);
  }
  int listen_ = -1;
  std::thread thread_;
};

TEST(OutboxTest, OneNotificationPerRecipientAndChannelNeverTwice) {
  TTempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::string db = dir.File("jobs.db");
  {
    TOutbox outbox(db);
    // Queue returns how many notices it stored, here one per requested channel of both rows.
    EXPECT_EQ(outbox.Queue(EndedJob(kJobFinished), kRecipients), 4);
    const auto items = outbox.Items();
    ASSERT_EQ(items.size(), 4u);
    // Notices follow row order, and within a row the message comes before the mail or SMS.
    const std::pair<std::string, std::string> expected[] = {
        {"MESSAGE", "ZHANGWEI"}, {"MAIL", "zw@example"}, {"MESSAGE", "P1002"}, {"SMS", ""}};
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(items[i].channel, expected[i].first) << i;
      EXPECT_EQ(items[i].address, expected[i].second) << i;
      EXPECT_EQ(items[i].jobNo, "202603150001");
    }
    EXPECT_EQ(items[0].recipientName, "\xE5\xBC\xA0\xE4\xBC\x9F");
    // A message is delivered by being kept: its recipient lists it.
    EXPECT_EQ(items[0].state, "SENT");
    EXPECT_EQ(items[0].stateText, "in the message list of ZHANGWEI");
    EXPECT_EQ(items[1].state, "UNSENT") << "queued; delivery sends it";
    // A channel asked for without an address is kept, as failed, not lost.
    EXPECT_EQ(items[3].state, "FAILED");
    EXPECT_EQ(items[3].stateText, "no address for this channel");
    EXPECT_NE(items[0].subject.find("is done"), std::string::npos);
    // The same job queued a second time adds nothing.
    EXPECT_EQ(outbox.Queue(EndedJob(kJobFinished), kRecipients), 0) << "never twice";
  }
}

TEST(OutboxTest, ListedWholeInProcessAndToAUserForTheirOwnJobs) {
  TTempDir dir;
  ASSERT_TRUE(dir.Ok());
  // Both jobs use the same recipients, so each job yields four notices. Neither is addressed to
  // LIXIA, who only created the second job.
  auto store = std::make_shared<TJobStore>(dir.File("jobs.db"));
  std::vector<TJobRecord> jobs(2);
  for (size_t i = 0; i < 2; ++i) {
    jobs[i].kind = "Request";
    jobs[i].programme = "KXVR24";
    jobs[i].creator = i == 0 ? "ZHANGWEI" : "LIXIA";
    store->AddJob(jobs[i]);
    jobs[i].status = kJobFinished;
    TOutbox(store).Queue(jobs[i], kRecipients);
  }
  // An empty user lists every notice, eight in all. A user name lists the notices of that user's
  // own jobs.
  EXPECT_EQ(OutboxOf(*store, "").size(), 8u);
  const std::vector<TOutboxItem> own = OutboxOf(*store, "LIXIA");
  ASSERT_EQ(own.size(), 4u);
  for (const TOutboxItem& i : own) EXPECT_EQ(i.jobNo, jobs[1].jobNo);

  // The listing erpshell and jobserverd print.
  const std::string text = FormatOutbox({own[0]});
  EXPECT_EQ(text.rfind("outbox 1\nnotice " + jobs[1].jobNo +
                           " row 1 ZHANGWEI \"\xE5\xBC\xA0\xE4\xBC\x9F\" MESSAGE to \"ZHANGWEI\" SENT "
                           "\"in the message list of ZHANGWEI\" ",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("\n  body \"Job " + jobs[1].jobNo + " (KXVR24) is done.\"\n"), std::string::npos)
      << text;
}

TEST(OutboxTest, QueuedOnceAcrossRestartsAndMailGoesOutOnce) {
  TTempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::string db = dir.File("jobs.db");
  TJobRecord job = EndedJob(kJobFailed);
  // Recipients travel as the thirteenth element, index 12, of the first inner array, stored as
  // wide text. RecipientsOf must give back the same UTF-8 text.
  job.params = VariantToJson(VarArrayOf({VarArrayOf(
      {Variant(""), Variant(""), Variant(""), Variant(""), Variant(""), Variant(""), Variant(""), Variant(""),
       Variant(""), Variant(""), Variant(""), Variant(""), Variant(Utf8ToWide(kRecipients))})}));
  EXPECT_EQ(RecipientsOf(job), kRecipients);
  {
    TOutbox outbox(db);
    EXPECT_EQ(outbox.Queue(job, RecipientsOf(job)), 4);  // a crash before the mail went out
    EXPECT_EQ(outbox.Items()[1].state, "UNSENT");
    EXPECT_NE(outbox.Items()[0].body.find("failed"), std::string::npos);
    EXPECT_NE(outbox.Items()[0].body.find("/srv/out/KXVR24_202603150001.pdf"), std::string::npos);
  }
  TOutbox again(db);  // a restart reports the job again
  TOneMailServer smtp;
  again.SetSmtp("smtp://127.0.0.1:" + std::to_string(smtp.port), "jobs@example");
  // JobEnded finds all four notices already queued and so adds none. It still sends the mail left
  // UNSENT, which leaves SendMail nothing to do.
  EXPECT_EQ(again.JobEnded(job), 0);
  EXPECT_EQ(again.SendMail(), 0) << "nothing left to send";
  const auto items = again.Items(job.jobNo);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[1].channel, "MAIL");
  EXPECT_EQ(items[1].state, "SENT") << items[1].stateText;
  EXPECT_NE(smtp.received.find("Subject: Job 202603150001 (KXVR24) failed"), std::string::npos)
      << smtp.received;
}

// A file whose OUTBOX table was made beside the layout (before the table
// was one of its steps) keeps its notices, and they still count as queued.
TEST(OutboxTest, AFileWithAnOutboxOfItsOwnKeepsItsNotices) {
  TTempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::string db = dir.File("jobs.db");
  { TJobStore made(db); }
  sqlite3* file = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &file), SQLITE_OK);
  // Turns the freshly made file back into layout 4 with its own OUTBOX table. That table holds one
  // SENT mail for row 1 of the job, with CREATED left to its default.
  ASSERT_EQ(sqlite3_exec(
                file,
                "DROP TABLE OUTBOX; PRAGMA user_version = 4;"
                // What layouts after 5 added goes too: a file of layout 4.
                "DROP INDEX JOBS_CREATOR; DROP INDEX JOBS_CREATOR_CLAIM; DROP INDEX JOBS_CLAIM;"
                "ALTER TABLE JOBS DROP COLUMN KEEP; ALTER TABLE JOBS DROP COLUMN CANCEL_BY;"
                "ALTER TABLE JOBS DROP COLUMN CLAIM_NO;"
                "CREATE TABLE OUTBOX (ID INTEGER PRIMARY KEY AUTOINCREMENT, JOBNO TEXT NOT NULL,"
                " RECIPIENT TEXT NOT NULL, NAME TEXT NOT NULL DEFAULT '', ROWNO INTEGER NOT NULL,"
                " CHANNEL TEXT NOT NULL CHECK (CHANNEL IN ('MESSAGE', 'SMS', 'MAIL')), ADDRESS TEXT NOT NULL,"
                " SUBJECT TEXT NOT NULL, BODY TEXT NOT NULL, STATE TEXT NOT NULL DEFAULT 'UNSENT',"
                " STATETEXT TEXT NOT NULL DEFAULT '', CREATED TEXT NOT NULL DEFAULT (datetime('now')),"
                " UNIQUE (JOBNO, ROWNO, CHANNEL));"
                "INSERT INTO OUTBOX (JOBNO, RECIPIENT, ROWNO, CHANNEL, ADDRESS, SUBJECT, BODY, STATE) VALUES"
                " ('202603150001', 'ZHANGWEI', 1, 'MAIL', 'zw@example', 's', 'b', 'SENT');",
                nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(file);
  sqlite3_close(file);

  // Opening the layout-4 file through the store must keep the existing row rather than replace the
  // table.
  TOutbox outbox(std::make_shared<TJobStore>(db));
  std::vector<TOutboxItem> items = outbox.Items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].state, "SENT");
  EXPECT_FALSE(items[0].created.empty());
  // Only three are queued because the unique key (JOBNO, ROWNO, CHANNEL) already has the mail of
  // row 1.
  EXPECT_EQ(outbox.Queue(EndedJob(kJobFinished), kRecipients), 3)
      << "the mail sent before is not queued again";
  items = outbox.Items();
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].state, "SENT");
}

// ZHANGWEI's job tells LIXIA on every channel.
const std::string kToLixia =
    "<?xml version=\"1.0\" encoding=\"GB2312\"?><Root>"
    "<R1 ID=\"LIXIA\" Name=\"\xE6\x9D\x8E\xE9\x9C\x9E\" Mob=\"13800000102\" Mail=\"lixia@example\" "
    "Type=\"1\" "
    "Msg=\"YYY\"/></Root>";

// The status is set only after AddJob, so the stored job is the submitted one while the returned
// record is an ended job. The recipients go in the same params slot as in the restart test.
TJobRecord LixiasNotice(TJobStore& store) {
  TJobRecord job;
  job.kind = "Request";
  job.programme = "KXVR24";
  job.creator = "ZHANGWEI";
  store.AddJob(job);
  job.status = kJobFinished;
  job.params = VariantToJson(VarArrayOf({VarArrayOf(
      {Variant(""), Variant(""), Variant(""), Variant(""), Variant(""), Variant(""), Variant(""), Variant(""),
       Variant(""), Variant(""), Variant(""), Variant(""), Variant(Utf8ToWide(kToLixia))})}));
  return job;
}

TEST(OutboxTest, ANoticeToAnotherUserReachesThemOnEveryChannel) {
  TTempDir dir;
  ASSERT_TRUE(dir.Ok());
  auto store = std::make_shared<TJobStore>(dir.File("jobs.db"));
  sms::TSmsGateway gateway;
  ASSERT_GT(gateway.Start(), 0) << gateway.ErrorText();
  TOneMailServer smtp;
  TOutbox outbox(store);
  outbox.SetSmsGateway(gateway.Url());
  outbox.SetSmtp("smtp://127.0.0.1:" + std::to_string(smtp.port), "jobs@example");
  const TJobRecord job = LixiasNotice(*store);
  // JobEnded returns 3 here because all three channels deliver: the message by being listed, the
  // SMS through the gateway and the mail through the loopback server.
  EXPECT_EQ(outbox.JobEnded(job), 3);
  // LIXIA lists what was addressed to her; ZHANGWEI what his job sent;
  // another user nothing.
  const std::vector<TOutboxItem> hers = OutboxOf(*store, "LIXIA");
  ASSERT_EQ(hers.size(), 3u);
  for (const TOutboxItem& i : hers) EXPECT_EQ(i.state, "SENT") << i.channel << ": " << i.stateText;
  EXPECT_EQ(OutboxOf(*store, "ZHANGWEI").size(), 3u);
  EXPECT_TRUE(OutboxOf(*store, "WANGFANG").empty());
  const std::vector<sms::TSms> texts = gateway.Messages();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].to, "13800000102");
  EXPECT_EQ(texts[0].text.rfind("Job " + job.jobNo + " (KXVR24) is done", 0), 0u) << texts[0].text;
  EXPECT_NE(smtp.received.find("To: lixia@example"), std::string::npos) << smtp.received;
}

TEST(OutboxTest, WithoutAChannelTheNoticeFailsWithTheReason) {
  TTempDir dir;
  ASSERT_TRUE(dir.Ok());
  auto store = std::make_shared<TJobStore>(dir.File("jobs.db"));
  TOutbox outbox(store);
  // With both channels unset, the message is still delivered, while the SMS and the mail fail at
  // once. The reasons name the settings to provide.
  outbox.SetSmtp("", "");
  outbox.SetSmsGateway("");
  outbox.JobEnded(LixiasNotice(*store));
  const std::vector<TOutboxItem> items = outbox.Items();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].state, "SENT");
  EXPECT_EQ(items[1].channel, "SMS");
  EXPECT_EQ(items[1].state, "FAILED");
  EXPECT_EQ(items[1].stateText, "no SMS gateway is configured (QZ_SMS_URL)");
  EXPECT_EQ(items[2].state, "FAILED");
  EXPECT_EQ(items[2].stateText, "no mail server is configured (QZ_SMTP_URL)");
}

TEST(OutboxTest, FailedSendsAreTriedAgainLaterEachPauseTwiceTheLast) {
  TTempDir dir;
  ASSERT_TRUE(dir.Ok());
  auto store = std::make_shared<TJobStore>(dir.File("jobs.db"));
  sms::TSmsGateway gateway;
  ASSERT_GT(gateway.Start(), 0) << gateway.ErrorText();
  // The gateway refuses the next two requests, so the SMS goes out only on its third attempt.
  gateway.FailNext(2);
  int64_t now = 1773050400;  // 2026-03-09 10:00:00 UTC
  auto outboxAt = [&] {
    auto o = std::make_unique<TOutbox>(store);  // each round a new one, as the worker makes them
    o->SetSmsGateway(gateway.Url());
    // Nothing listens on this port, so every mail attempt fails until the attempts run out.
    o->SetSmtp("smtp://127.0.0.1:" + std::to_string(ClosedPort()), "jobs@example");
    // The first pause is 60 s and each later pause doubles, with 3 attempts at most. After the
    // first attempt at 0 the retries fall at 60 and at 60 + 120 = 180 seconds.
    o->SetRetry(60, 3);
    o->SetClock([&] { return now; });
    return o;
  };
  outboxAt()->JobEnded(LixiasNotice(*store));
  // Index 1 is the SMS and index 2 the mail, since index 0 is the message to LIXIA.
  auto state = [&](size_t i) { return store->Notices()[i].state + " " + store->Notices()[i].stateText; };
  EXPECT_EQ(state(1).rfind(
                "UNSENT attempt 1 of 3 failed, next at 2026-03-09 10:01:00 UTC: the SMS gateway answered "
                "HTTP 503",
                0),
            0u)
      << state(1);
  EXPECT_EQ(state(2).rfind("UNSENT attempt 1 of 3 failed, next at 2026-03-09 10:01:00 UTC: ", 0), 0u)
      << state(2);
  // `at` counts seconds after the first attempt. At 59 nothing is due. At 60 the second refusal
  // uses up FailNext. At 180 the SMS succeeds while the mail fails a third time and becomes
  // FAILED. After that nothing more is tried.
  const struct {
    int64_t at;
    int requests;           // the gateway's requests so far
    std::string sms, mail;  // how the notices start
  } rounds[] = {
      {59, 1, "UNSENT attempt 1 of 3", "UNSENT attempt 1 of 3"},  // not yet
      {60, 2, "UNSENT attempt 2 of 3 failed, next at 2026-03-09 10:03:00", "UNSENT attempt 2 of 3"},
      {179, 2, "UNSENT attempt 2 of 3", "UNSENT attempt 2 of 3"},
      {180, 3, "SENT", "FAILED after 3 attempts: "},
      {10000, 3, "SENT", "FAILED after 3 attempts: "},  // nothing more
  };
  for (const auto& r : rounds) {
    now = 1773050400 + r.at;
    outboxAt()->Deliver();
    EXPECT_EQ(gateway.Requests(), r.requests) << r.at;
    EXPECT_EQ(state(1).rfind(r.sms, 0), 0u) << r.at << ": " << state(1);
    EXPECT_EQ(state(2).rfind(r.mail, 0), 0u) << r.at << ": " << state(2);
  }
  EXPECT_EQ(gateway.Messages().size(), 1u) << "sent once";
  // A message the gateway refuses is not tried again.
  store->AddNotices(
      {TOutboxItem{0, "202603150009", "LIXIA", "", 1, "SMS", "not a number", "s", "b", "UNSENT", "", ""}});
  outboxAt()->Deliver();
  EXPECT_EQ(state(3), "FAILED the SMS gateway answered HTTP 400: \"to\" is not a mobile number");
}

TEST(OutboxTest, UnreadableRecipientsQueueNothingAndSayWhy) {
  TTempDir dir;
  ASSERT_TRUE(dir.Ok());
  TOutbox outbox(dir.File("jobs.db"));
  std::string why;
  for (const char* bad :
       {"<Root><R1", "<Other/>", "<!DOCTYPE R [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><Root/>"}) {
    why.clear();
    EXPECT_EQ(outbox.Queue(EndedJob(kJobFinished), bad, &why), 0) << bad;
    EXPECT_NE(why.find("cannot be read"), std::string::npos) << bad;
  }
  // A text that is not XML at all also queues nothing. No reason is checked here.
  EXPECT_EQ(outbox.Queue(EndedJob(kJobFinished), "N"), 0);
  // A recipients text far beyond a thousand rows is refused before it is parsed.
  std::string huge = "<Root>";
  while (huge.size() < (300u << 10)) huge += "<R1 ID=\"X\" Msg=\"Y\"/>";
  why.clear();
  EXPECT_EQ(outbox.Queue(EndedJob(kJobFinished), huge + "</Root>", &why), 0);
  EXPECT_NE(why.find("larger than 262144 bytes"), std::string::npos) << why;
  // None of the refused texts left a notice behind.
  EXPECT_TRUE(outbox.Items().empty());
}

}  // namespace
}  // namespace qz::test
