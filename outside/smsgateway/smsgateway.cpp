#include "smsgateway/smsgateway.h"

#include <httplib.h>

#include <thread>

namespace qz::sms {

struct TSmsGateway::TImpl {
  httplib::Server server;
  std::thread thread;
};

TSmsGateway::TSmsGateway() = default;

TSmsGateway::~TSmsGateway() {
  Stop();
}

int TSmsGateway::Start(int port) {
  Stop();
  impl_ = std::make_unique<TImpl>();
  // 64 << 10 caps a request body at 65536 bytes.
  impl_->server.set_payload_max_length(size_t(64) << 10);
  impl_->server.set_read_timeout(10, 0);
  // One request per connection: stopping never waits on an idle client.
  impl_->server.set_keep_alive_max_count(1);
  // The handler runs on the server's threads, so the counters and the list are touched only under
  // the lock.
  impl_->server.Post("/send", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++requests_;
    // A request answered 503 still counts in requests_ but is never recorded.
    if (failNext_ > 0) {
      --failNext_;
      res.status = 503;
      res.set_content("the gateway is busy", "text/plain");
      return;
    }
    const std::string to = req.get_param_value("to"), text = req.get_param_value("text");
    // For example "+49 170-1234" passes, while an empty value, a letter or more than 32 characters
    // fails.
    const bool number =
        !to.empty() && to.size() <= 32 && to.find_first_not_of("+0123456789 -") == std::string::npos;
    if (!number || text.empty()) {
      res.status = 400;
      res.set_content(!number ? "\"to\" is not a mobile number" : "\"text\" is empty", "text/plain");
      return;
    }
    messages_.push_back(TSms{to, text});
    res.set_content("OK", "text/plain");
  });
  // Port 0 lets httplib pick a free port and return it; otherwise bind_to_port's true or false
  // becomes the port or -1.
  const int bound = port == 0 ? impl_->server.bind_to_any_port("127.0.0.1")
                              : (impl_->server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound < 0) {
    error_ = "The SMS gateway cannot listen on 127.0.0.1:" + std::to_string(port) + ".";
    impl_.reset();
    return -1;
  }
  port_ = bound;
  // listen_after_bind blocks until Stop calls server.stop().
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  return bound;
}

void TSmsGateway::Stop() {
  if (!impl_) return;
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  impl_.reset();
}

std::string TSmsGateway::Url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/send";
}

void TSmsGateway::FailNext(int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  failNext_ = count;
}

std::vector<TSms> TSmsGateway::Messages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

int TSmsGateway::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

}  // namespace qz::sms
