// The SMS gateway stand-in: takes short text messages over HTTP on
// 127.0.0.1 and records them instead of sending them on, so the job
// server's notices can be checked end to end.
//
// Request: POST /send with the form fields "to" (a mobile number) and
// "text" (UTF-8), as application/x-www-form-urlencoded. Answer: 200 "OK"
// when recorded; 400 with the reason for a missing or bad field; 503 while
// told to fail (a gateway that is down for a while).
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qz::sms {

struct TSms {
  std::string to, text;
};

class TSmsGateway {
 public:
  TSmsGateway();
  ~TSmsGateway();
  TSmsGateway(const TSmsGateway&) = delete;
  TSmsGateway& operator=(const TSmsGateway&) = delete;

  // Binds 127.0.0.1:port (0: any free port) and serves on a thread of its
  // own; answers the bound port, or -1 with ErrorText() set.
  int Start(int port = 0);
  void Stop();
  const std::string& ErrorText() const { return error_; }
  // The address to hand the job server ("http://127.0.0.1:PORT/send").
  std::string Url() const;

  // The next `count` requests are answered 503 and not recorded.
  void FailNext(int count);
  // What was recorded, in order, and how many requests came (failed ones too).
  std::vector<TSms> Messages() const;
  int Requests() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
  std::string error_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<TSms> messages_;
  int failNext_ = 0;
  int requests_ = 0;
};

}  // namespace qz::sms
