// portald as the service runs: one event line per request, with who asked
// and the status code answered, to stderr and the log file.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Passed to posix_spawn so that portald inherits this process's environment.
extern "C" char** environ;

namespace qz {
namespace {

// Sends one HTTP/1.0 POST over loopback and reads until the server closes the connection, which
// HTTP/1.0 lets it do after each reply. The function returns an empty string when the connection
// fails, so the callers' find checks then fail.
std::string Post(int port, const std::string& method, const std::string& body) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return {};
  }
  const std::string request = "POST /PortalWS HTTP/1.0\r\nHost: 127.0.0.1\r\nX-Wirelink-Method: " + method +
                              "\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
                              "\r\n\r\n" + body;
  (void)!write(fd, request.data(), request.size());
  std::string text;
  char buf[8192];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
  close(fd);
  return text;
}

TEST(PortalProcess, LogsEachRequestOnOneLine) {
  std::string templ = std::filesystem::temp_directory_path().string() + "/qz_portald_XXXXXX";
  ASSERT_TRUE(mkdtemp(templ.data()));
  const std::string dir = templ, log = dir + "/portal.log";
  // Port 0 lets the system choose a free port, so the test reads the real port back from portald's
  // first stdout line.
  std::vector<std::string> all = {QZ_PORTALD, "--db", QZ_SAMPLE_DB, "--port", "0", "--log-file", log};
  std::vector<char*> argv;
  for (std::string& s : all) argv.push_back(s.data());
  argv.push_back(nullptr);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, stdout goes to the pipe, stderr goes to /dev/null and the unused read end is
  // closed.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end so that the read loop ends at EOF if portald exits before
  // writing a newline.
  close(fds[1]);
  std::string line;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
  close(fds[0]);
  const size_t at = line.find("http://127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << line;
  const int port = std::atoi(line.c_str() + at + 17);

  const std::string stranger =
      "<Request><Access><Authentication user=\"NOBODY\" password=\"pw-never-logged\"/>"
      "<Organization name=\"CR\"/></Access></Request>";
  EXPECT_NE(Post(port, "PORTAL.getAllUser", stranger).find("code=\"3\""), std::string::npos);
  EXPECT_NE(Post(port, "PORTAL.dropAll", stranger).find("code=\"1\""), std::string::npos);
  // SIGTERM must give exit status 0 and the "stopped" event.
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  std::ifstream in(log);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Each entry is matched as a substring of the log. The "started" line has no trailing newline,
  // so other fields may follow the port. The request lines show that an empty user or company is
  // logged as "".
  for (const std::string& expected :
       {std::string("level=info program=portald event=started port=") + std::to_string(port),
        std::string(
            "level=warning program=portald event=request method=PORTAL.getAllUser user=NOBODY company=CR "
            "code=3 peer=127.0.0.1\n"),
        std::string(
            "level=warning program=portald event=request method=PORTAL.dropAll user=\"\" company=\"\" "
            "code=1 peer=127.0.0.1\n"),
        std::string("level=info program=portald event=stopped\n")})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  EXPECT_EQ(text.find("pw-never-logged"), std::string::npos);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qz
