// The portal web-service stand-in: answers "PORTAL.getAllUser" with the
// portal users of the sample database, on 127.0.0.1 over HTTP.
//
// Request: a POST whose body is the portal request XML and whose header
// "X-Wirelink-Method" names the method. Reply: an XML text with
// <Status code="..." Description="..."/> ("0" = success) and, on success,
// one <Record> per portal user with <Field name="Id|Name|Mobile|Mail"
// value="..."/>. A request from a user the system or the portal does not
// know, for a company that does not exist, or that is not XML gets a non-zero
// code and a description. Replies are UTF-8 unless another encoding is set.
#pragma once
#include <memory>
#include <string>

namespace qz::portal {

class TPortalServer {
 public:
  explicit TPortalServer(std::string databasePath);
  ~TPortalServer();
  TPortalServer(const TPortalServer&) = delete;
  TPortalServer& operator=(const TPortalServer&) = delete;

  // Binds 127.0.0.1:port (0: any free port) and serves on a thread of its
  // own; answers the bound port, or -1 with ErrorText() set.
  int Start(int port = 0);
  void Stop();
  const std::string& ErrorText() const { return error_; }

  // The encoding the replies travel in: "UTF-8" (the default), "GB2312" or
  // "Big5", named in their XML declaration and their HTTP charset alike.
  // Set before Start. False for another name.
  bool SetReplyEncoding(const std::string& charset);

  // The reply to one request (the HTTP layer is only the transport).
  std::string Answer(const std::string& method, const std::string& request) const;

  // Logs one event line per request (method, user, organization, status
  // code, peer) to the process's event log. Set before Start; off by
  // default (the daemon turns it on, tests that embed the server do not).
  void SetEventLog(bool on) { eventLog_ = on; }

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
  std::string database_;
  std::string error_;
  std::string encoding_ = "UTF-8";
  int codePage_ = 65001;
  bool eventLog_ = false;

  // Answer, telling who asked for what and the status code answered.
  struct TCall {
    std::string user, company, code;
  };
  std::string AnswerCall(const std::string& method, const std::string& request, TCall& call) const;
  std::string Answer1(const std::string& method, const std::string& request, std::string& user,
                      std::string& company) const;
};

}  // namespace qz::portal
