// jobserverd under a service manager (a unit of Type=notify): it says
// "READY=1" on NOTIFY_SOCKET once it serves and "STOPPING=1" when it is
// asked to stop. The test plays the manager's socket.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "daemonprocess.h"
#include "jobserver_testutil.h"

namespace qz {
namespace {

#ifdef QZ_JOBSERVERD

class TManagerSocket {
 public:
  explicit TManagerSocket(const std::string& path) : path_(path) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~TManagerSocket() {
    if (fd_ >= 0) close(fd_);
  }
  bool Bound() const { return bound_; }
  // The next message, or empty when none comes within a minute.
  std::string Next() {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 60000) != 1) return {};
    char buf[512];
    const ssize_t n = recv(fd_, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool bound_ = false;
};

TEST(ServiceNotifyTest, TheDaemonSaysReadyWhenItServesAndStoppingWhenAsked) {
  test::TTempDir dir;
  ASSERT_TRUE(dir.Ok());
  TManagerSocket manager(dir.File("notify"));
  ASSERT_TRUE(manager.Bound());
  pid_t pid = -1;
  FILE* out =
      test::SpawnWithOutput(QZ_JOBSERVERD, {"--port", "0", "--db", dir.File("jobs.db"), "--no-worker"},
                            {"NOTIFY_SOCKET=" + dir.File("notify")}, pid);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(manager.Next(), "READY=1");
  // By then it serves: its line saying where is already written.
  char line[512] = "";
  ASSERT_TRUE(out && std::fgets(line, sizeof line, out));
  EXPECT_EQ(std::string(line).rfind("jobserverd: serving ", 0), 0u) << line;
  kill(pid, SIGTERM);
  EXPECT_EQ(manager.Next(), "STOPPING=1");
  int status = -1;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  if (out) std::fclose(out);
}

#endif

}  // namespace
}  // namespace qz
