// smsgatewayd: the SMS gateway stand-in. Prints each message it takes as
// a line "sms TO TEXT" (the text's line breaks as spaces).
//   smsgatewayd [--port N]      (default: any free port; 127.0.0.1 only)
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "smsgateway/smsgateway.h"

int main(int argc, char** argv) {
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--port" && i + 1 < argc) {
      char* end = nullptr;
      const long p = std::strtol(argv[++i], &end, 10);
      if (*end || p < 0 || p > 65535) {
        std::fprintf(stderr, "smsgatewayd: not a port: %s\n", argv[i]);
        return 2;
      }
      port = int(p);
    } else {
      std::fprintf(stderr, "usage: smsgatewayd [--port N]\n");
      return 2;
    }
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  qz::sms::TSmsGateway gateway;
  if (gateway.Start(port) < 0) {
    std::fprintf(stderr, "smsgatewayd: %s\n", gateway.ErrorText().c_str());
    return 1;
  }
  std::printf("smsgatewayd: taking messages at %s\n", gateway.Url().c_str());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&set, &sig);
  gateway.Stop();
  for (const qz::sms::TSms& m : gateway.Messages()) {
    std::string text = m.text;
    for (char& c : text)
      if (c == '\n' || c == '\r') c = ' ';
    std::printf("sms %s %s\n", m.to.c_str(), text.c_str());
  }
  return 0;
}
