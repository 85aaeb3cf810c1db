// Where the shell's login password comes from: the environment first, then
// stdin when asked for, then the terminal, which is asked once at most.
#include "shelllogin.h"

#include <gtest/gtest.h>

namespace qz {
namespace {

TEST(ShellLogin, TakesThePasswordFromTheFirstSourceThatHasOne) {
  int asked = 0;
  auto terminal = [&](const std::string& user, std::string& out) {
    ++asked;
    out = "typed-for-" + user;
    return true;
  };
  auto stdinLine = [](std::string& out) {
    out = "from-stdin\r\n";
    return true;
  };
  struct Case {
    const char* what;
    TShellLogin::Sources sources;
    std::string password;  // empty: no login
  } cases[] = {
      {"environment", {std::string("from-env"), stdinLine, terminal}, "from-env"},
      {"stdin", {std::nullopt, stdinLine, terminal}, "from-stdin"},
      {"terminal", {std::nullopt, nullptr, terminal}, "typed-for-LIXIA"},
      {"nothing", {std::nullopt, nullptr, nullptr}, ""},
      {"an empty line", {std::nullopt, [](std::string& out) { return out.clear(), true; }, nullptr}, ""},
  };
  for (Case& c : cases) {
    TShellLogin login("LIXIA", c.sources);
    std::string user, password;
    for (int round = 0; round < 2; ++round) {
      bool have = login.Credentials(user, password);
      EXPECT_EQ(have, !c.password.empty()) << c.what;
      if (have) {
        EXPECT_EQ(user + " " + password, "LIXIA " + c.password) << c.what;
      }
    }
  }
  EXPECT_EQ(asked, 1) << "the terminal is asked once, and only when nothing comes before it";
}

}  // namespace
}  // namespace qz
