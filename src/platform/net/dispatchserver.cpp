#include "platform/net/dispatchserver.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/net/channel.h"
#include "platform/sys/codepage.h"

namespace qz {

struct TDispatchServer::Connection {
  TFrameChannel channel;
  std::thread thread;
  std::atomic<bool> done{false};
};

TDispatchServer::TDispatchServer(Factory factory) : factory_(std::move(factory)) {}

TDispatchServer::~TDispatchServer() {
  Stop();
}

void TDispatchServer::Start() {
  if (Active()) return;
  if (::pipe2(stopPipe_, O_CLOEXEC | O_NONBLOCK) != 0) throw ESocketError("Unable to create the stop pipe");
  try {
    listenFd_ = ListenOn(address_, port_);
  } catch (...) {
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
    stopPipe_[0] = stopPipe_[1] = -1;
    throw;
  }
  port_ = BoundPort(listenFd_);
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

void TDispatchServer::Stop() {
  if (!Active()) return;
  // The pipe is never drained, so it stays readable for every waiter.
  char b = 1;
  while (::write(stopPipe_[1], &b, 1) < 0 && errno == EINTR) {
  }
  if (acceptThread_.joinable()) acceptThread_.join();
  Reap(true);
  ::close(listenFd_);
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
  listenFd_ = stopPipe_[0] = stopPipe_[1] = -1;
}

void TDispatchServer::Reap(bool all) {
  std::list<std::unique_ptr<Connection>> finished;
  {
    std::lock_guard<std::mutex> lock(connMutex_);
    for (auto it = conns_.begin(); it != conns_.end();) {
      if (all || (*it)->done) {
        if (all) (*it)->channel.Shutdown();
        finished.splice(finished.end(), conns_, it++);
      } else {
        ++it;
      }
    }
  }
  for (auto& c : finished)
    if (c->thread.joinable()) c->thread.join();
}

void TDispatchServer::AcceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors: back off instead of spinning on a listener
      // that stays readable; a client that gave up needs nothing.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        pollfd stop{stopPipe_[0], POLLIN, 0};
        if (::poll(&stop, 1, 100) > 0) return;
      }
      continue;
    }
    Reap(false);
    auto c = std::make_unique<Connection>();
    c->channel = TFrameChannel(fd);
    size_t active;
    {
      std::lock_guard<std::mutex> lock(connMutex_);
      active = conns_.size();
    }
    if (active >= size_t(maxConnections_)) {
      c->channel.Send(FrameKind::Error, EncodeText(u"Server busy"), 200, stopPipe_[0]);
      c->channel.CloseGracefully(200, stopPipe_[0]);
      continue;
    }
    ++connections_;
    Connection& ref = *c;
    {
      std::lock_guard<std::mutex> lock(connMutex_);
      conns_.push_back(std::move(c));
    }
    ref.thread = std::thread([this, &ref] {
      Serve(ref);
      ref.done = true;
    });
  }
}

void TDispatchServer::Serve(Connection& c) {
  TFrameChannel& ch = c.channel;
  const int stopFd = stopPipe_[0];
  DispatchPtr object;
  auto sendError = [&](const std::string& text) {
    ch.Send(FrameKind::Error, EncodeText(AnsiToWide(text)), frameTimeoutMs_, stopFd);
  };
  auto refuse = [&](const std::string& why) {
    ++protocolErrors_;
    sendError("Protocol error: " + why);
  };
  auto callLock = [&] {
    return serializeCalls_ ? std::unique_lock<std::mutex>(callMutex_) : std::unique_lock<std::mutex>();
  };

  for (;;) {
    FrameHeader header;
    std::string payload;
    auto st = ch.Read(header, payload, limits_, -1, frameTimeoutMs_, stopFd);
    if (st == TFrameChannel::ReadStatus::Malformed) {
      refuse(ch.Error());
      break;
    }
    if (st == TFrameChannel::ReadStatus::Timeout || st == TFrameChannel::ReadStatus::Failed) {
      ++protocolErrors_;  // a frame began but never ended
      break;
    }
    if (st != TFrameChannel::ReadStatus::Ok) break;

    if (header.kind == FrameKind::Close) break;
    if (header.kind == FrameKind::Connect) {
      if (object) {
        refuse("already connected");
        break;
      }
      std::string name;
      try {
        name = WideToAnsi(DecodeText(payload, limits_));
      } catch (const EProtocolError& e) {
        refuse(e.what());
        break;
      }
      std::string failure;
      try {
        auto lock = callLock();
        object = factory_(name);
        if (!object) failure = "Invalid class string";
      } catch (const std::exception& e) {
        failure = e.what();
      } catch (...) {
        failure = "Unable to create " + name;
      }
      if (!failure.empty()) {
        sendError(failure);
        break;
      }
      std::vector<DispArg> none;
      std::string hello = EncodeReply(Variant(AnsiToWide(object->ClassName())), none, limits_);
      if (!ch.Send(FrameKind::Reply, hello, frameTimeoutMs_, stopFd)) break;
      continue;
    }
    if (header.kind != FrameKind::Call && header.kind != FrameKind::Get && header.kind != FrameKind::Put) {
      refuse("unexpected frame kind");
      break;
    }
    if (!object) {
      refuse("call before connect");
      break;
    }
    CallMessage call;
    try {
      call = DecodeCall(payload, limits_);
    } catch (const EProtocolError& e) {
      refuse(e.what());
      break;
    }
    payload.clear();
    payload.shrink_to_fit();

    // By-reference arguments point at slots here; their values go back in the reply.
    std::vector<Variant> slots(call.args.size());
    std::vector<DispArg> args(call.args.size());
    for (size_t i = 0; i < call.args.size(); ++i) {
      if (call.args[i].first) {
        slots[i] = std::move(call.args[i].second);
        args[i].ref = &slots[i];
      } else {
        args[i].value = std::move(call.args[i].second);
      }
    }
    InvokeKind kind = header.kind == FrameKind::Call  ? InvokeKind::Method
                      : header.kind == FrameKind::Get ? InvokeKind::PropertyGet
                                                      : InvokeKind::PropertyPut;
    ++calls_;
    std::string failure, reply;
    try {
      Variant result;
      {
        auto lock = callLock();
        result = object->Invoke(WideToAnsi(call.name), kind, args);
      }
      reply = EncodeReply(result, args, limits_);
    } catch (const std::exception& e) {
      failure = e.what();
      if (failure.empty()) failure = "Error in the application server";
    } catch (...) {
      failure = "Error in the application server";
    }
    bool sent = failure.empty()
                    ? ch.Send(FrameKind::Reply, reply, frameTimeoutMs_, stopFd)
                    : ch.Send(FrameKind::Error, EncodeText(AnsiToWide(failure)), frameTimeoutMs_, stopFd);
    if (!sent) break;
  }
  // Let an error frame reach the client before the socket goes away.
  ch.CloseGracefully(1000, stopFd);
  // The object may share state with others: let it go under the same lock.
  auto lock = callLock();
  object.reset();
}

}  // namespace qz
