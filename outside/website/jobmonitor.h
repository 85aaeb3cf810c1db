// The job monitor of the web report site (/jobs): a user logs in with his
// job-server user id and password, and sees his jobs (an administrator, as
// the job server decides, everyone's) with their status, progress, times,
// next run and outputs, and cancels, runs again, pauses, resumes or ends
// them.
//
// The site holds no password: a login opens a connection to the job server
// as that user, and the web session keeps that connection; what a user may
// see and do is what the job server lets that connection see and do. The
// session is a random id in a cookie (HttpOnly, SameSite=Strict, Secure
// when the site is served over TLS); every form that changes anything
// carries the session's own token, checked before anything is done, and the
// login form a token of its own (a cookie it must match). Repeated failed
// logins from one address, or at one user from addresses that failed for
// it, are refused for a while before the job server is asked.
#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/net/loginlimiter.h"
#include "website/siteserver.h"

namespace qz {

// The site's limits: 4 free failures an address and a user id, then a wait
// of 5 s doubling to 5 minutes; 15 quiet minutes forget.
TLoginLimits SiteLoginLimits();

struct TJobMonitorOptions {
  std::string jobServer;      // "HOST:PORT" of jobserverd; empty: the monitor says it has none
  bool tls = false;           // reach it over TLS
  std::string tlsCaFile;      // the certificates trusted for it (PEM); empty: the system's
  std::string reportDir;      // outputs are served only from inside this folder
  bool secureCookie = false;  // the site is served over TLS (by a front end): cookies say Secure
  int idleSeconds = 30 * 60;  // a session unused this long ends
  int maxSessions = 1000;     // beyond this the least recently used session ends
  // Failed logins of this site's visitors, kept by address and user id: an
  // address past its free failures, and an address that failed for a user
  // past that user's free failures, are refused at once (429) until their
  // wait is over, without asking the job server. No wait between one
  // user's tries from one address as such: a person may mistype.
  TLoginLimits loginLimits = SiteLoginLimits();
};

class TJobMonitor {
 public:
  explicit TJobMonitor(TJobMonitorOptions options);
  ~TJobMonitor();
  TJobMonitor(const TJobMonitor&) = delete;
  TJobMonitor& operator=(const TJobMonitor&) = delete;

  // Describes its figures (sessions open, logins failed, actions) in the
  // site's metrics.
  void Watch(TMetrics& metrics);

  // Answers a request whose path begins with /jobs.
  TSiteAnswer Answer(const TSiteRequest& request);

  size_t SessionCount();

 private:
  struct TSession;
  std::shared_ptr<TSession> SessionOf(const TSiteRequest& r);
  void EndSession(const std::string& id);
  TSiteAnswer LoginPage(const TSiteRequest& r, int status, const std::string& notice);
  TSiteAnswer LogIn(const TSiteRequest& r);
  long long LoginWait(const std::string& user, const std::string& peer);
  void OpenJobServer(TSession& session, std::string& password) const;
  void AddSession(const std::shared_ptr<TSession>& session);
  TSiteAnswer LogOut(const TSiteRequest& r, const std::shared_ptr<TSession>& s);
  TSiteAnswer List(const TSiteRequest& r, const std::shared_ptr<TSession>& s);
  TSiteAnswer Output(const TSiteRequest& r, const std::shared_ptr<TSession>& s);
  TSiteAnswer Action(const TSiteRequest& r, const std::shared_ptr<TSession>& s);
  std::string Cookie(const std::string& name, const std::string& value, bool clear = false) const;

  TJobMonitorOptions options_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<TSession>> sessions_;
  TMetrics* metrics_ = nullptr;
  std::mutex loginMutex_;
  TLoginLimiter logins_;
};

// The whole site: /jobs... to the monitor (when there is one), GETs of the
// report page as AnswerSite, and POSTs anywhere else refused (405).
TSiteAnswer AnswerReportSite(const TSiteRequest& request, const std::string& reportDir,
                             const TSiteTokenCheck& check, TJobMonitor* monitor);

}  // namespace qz
