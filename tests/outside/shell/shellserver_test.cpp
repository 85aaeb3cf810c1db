// --server: the client configuration the shell writes for another server,
// and the installation it mirrors.
#include "shellserver.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/sys/registry.h"
#include "platform/sys/system.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

// Each spec must parse or fail as its row says, and the host and port are compared only when it
// parses. The rejected rows cover a missing port, an empty port, an empty host, port 0, a port
// above 65535, a negative port and a ';' in the host. A bracketed IPv6 address comes back without
// its brackets.
TEST(ShellServer, ServerSpecs) {
  struct Case {
    const char* spec;
    bool ok;
    const char* host;
    int port;
  };
  const Case cases[] = {
      {"localhost:211", true, "localhost", 211},
      {"10.0.0.5:65535", true, "10.0.0.5", 65535},
      {"[::1]:80", true, "::1", 80},
      {"localhost", false, "", 0},
      {"localhost:", false, "", 0},
      {":80", false, "", 0},
      {"h:0", false, "", 0},
      {"h:999999", false, "", 0},
      {"h:-1", false, "", 0},
      {"a;b:80", false, "", 0},
  };
  for (const Case& c : cases) {
    // These starting values differ from every expected result, so a parse that reports success
    // without setting host or port fails the comparison.
    std::string host = "-";
    int port = -1;
    EXPECT_EQ(ParseServerSpec(c.spec, host, port), c.ok) << c.spec;
    if (c.ok) {
      EXPECT_EQ(host, c.host) << c.spec;
      EXPECT_EQ(port, c.port) << c.spec;
    }
  }
}

TEST(ShellServer, TheServerKeysAreReplacedAndTheRestKept) {
  const std::string ini =
      "; client\n[CodePage]\nUICodePage=936\n[Server Information]\nComputerName=127.0.0.1\n"
      "serverport = 211\nSupportCallBack=0\n[Other]\nComputerName=keep\n";
  // Within [Server Information], ComputerName and ServerPort are matched however they are spelt or
  // spaced ("serverport = 211"). They are removed there and written again at the end of that
  // section, just before [Other]. The same key under [Other] is left untouched.
  EXPECT_EQ(ClientConfigWithServer(ini, "localhost", 4000),
            "; client\n[CodePage]\nUICodePage=936\n[Server Information]\nSupportCallBack=0\n"
            "ComputerName=localhost\nServerPort=4000\n[Other]\nComputerName=keep\n");
  // The section name keeps its case and the old lines keep their CRLF, while the added lines end
  // in a bare "\n".
  EXPECT_EQ(ClientConfigWithServer("[server information]\r\nComputerName=a\r\n", "h", 1),
            "[server information]\r\nComputerName=h\nServerPort=1\n");
  // Input with no such section gets a new one appended.
  EXPECT_EQ(ClientConfigWithServer("", "h", 1), "\n[Server Information]\nComputerName=h\nServerPort=1\n");
}

TEST(ShellServer, MirrorsTheInstallationWithItsOwnConfiguration) {
  // mkdtemp overwrites the XXXXXX in place, so base becomes the name of the folder it created.
  std::string base = GetTempFolder() + "shellserver_XXXXXX";
  ASSERT_NE(mkdtemp(base.data()), nullptr);
  const std::string client = base + "/client/";
  fs::create_directories(client + "MultiLanguage/CHS");
  std::ofstream(client + "MultiLanguage/CHS/x.Lng") << "<Lang/>";
  std::ofstream(client + "QuorvaneC.ini")
      << "[CodePage]\nUICodePage=950\n[Server Information]\nComputerName=1.2.3.4\n";
  const std::string reg = base + "/registry.reg";
  // ClientPath points the mirror at the installation; the unrelated X.Y key shows the rest of the
  // store is copied over.
  std::ofstream(reg) << "[HKEY_LOCAL_MACHINE\\Software\\KRN\\Quorvane]\n\"ClientPath\"=\"" << client
                     << "\"\n[HKEY_LOCAL_MACHINE\\Software\\Classes\\X.Y]\n\"Library\"=\"/x.so\"\n";
  std::string folder;
  {
    TShellServerConfig config;
    // An empty string means Create succeeded.
    ASSERT_EQ(config.Create(reg, "localhost", 4000), "");
    // Kept so the folder's removal can be checked once config is destroyed.
    folder = fs::path(config.RegistryFile()).parent_path().string();
    // Keys are looked up in lower case.
    RegistryData data = LoadRegistryData(config.RegistryFile());
    std::string clientPath, library;
    for (const auto& [n, v] : data.keys["hkey_local_machine\\software\\krn\\quorvane"].values)
      if (n == "ClientPath") clientPath = v;
    for (const auto& [n, v] : data.keys["hkey_local_machine\\software\\classes\\x.y"].values) library = v;
    EXPECT_EQ(clientPath, config.ClientPath());
    EXPECT_EQ(library, "/x.so") << "the rest of the store is kept";
    std::ifstream in(config.ClientPath() + "QuorvaneC.ini");
    std::stringstream text;
    text << in.rdbuf();
    // The code page line is copied as it was; only the server keys carry the new values.
    EXPECT_EQ(text.str(),
              "[CodePage]\nUICodePage=950\n[Server Information]\nComputerName=localhost\nServerPort=4000\n");
    EXPECT_TRUE(fs::exists(config.ClientPath() + "MultiLanguage/CHS/x.Lng"));
  }
  EXPECT_FALSE(fs::exists(folder)) << "removed with the object";
  EXPECT_TRUE(fs::exists(client + "MultiLanguage/CHS/x.Lng")) << "the installation itself stays";
  fs::remove_all(base);
}

}  // namespace
}  // namespace qz
