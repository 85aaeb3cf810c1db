/*
 * Tests the client and server settings readers. The fixture writes a registry store pointing at a
 * base folder and an ini file in it, and each TQuorvaneIniC or TQuorvaneIniS reads both on
 * construction. The tests then check values, defaults, the code E;000015 for registry trouble and
 * E;000016 for a missing server address, and the error texts. They also cover ResolveWorkPath,
 * which turns configured folders into absolute paths, and the hex-scrambled passwords of
 * EncodeSQLSa and DecodeSQLSa. TSettingsReadScope keeps a single reading of the client
 * configuration per thread across nested scopes.
 */
#include "services/quorvaneini.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "platform/sys/system.h"
#include "services/services_fixture.h"

namespace qz::test {
namespace {

// Install writes the registry value pointing at dir_ + "base" and the ini file inside it; Client
// and Server choose the value name and the file name. An empty ini writes no file, which gives the
// missing-file case.
class QuorvaneIni : public ServicesTest {
 protected:
  std::string Base() const { return dir_ + "base/"; }
  // Registry with the base folder under valueName, and the file in it.
  void Install(const std::string& valueName, const std::string& fileName, const std::string& ini,
               const std::string& extraValues = "") {
    // The registry value has no trailing slash, yet the paths read back equal Base(), which ends
    // in "/".
    WriteRegistry("\"" + valueName + "\"=\"" + dir_ + "base\"\n" + extraValues);
    if (!ini.empty()) WriteFile("base/" + fileName, ini);
  }
  void Client(const std::string& ini, const std::string& extra = "") {
    Install("ClientPath", "QuorvaneC.ini", ini, extra);
  }
  void Server(const std::string& ini) { Install("ServerPath", "QuorvaneS.ini", ini); }
};

// Each case sets the process code page and a [CodePage] section, then checks the derived pages and
// modes. For example, process 950 with UICodePage=936 gives system 950, UI 936 and UI mode 4.
// Process 1252 is reported as 437. An unparsable UICodePage is kept as text and both modes stay 0.
TEST_F(QuorvaneIni, CodePagesAndConversionModes) {
  struct Case {
    int processCodePage;
    const char* codePageSection;
    const char* system;
    const char* ui;
    int uiMode, dbMode;
  } cases[] = {
      {1252, "", "437", "437", 0, 0},
      {950, "UICodePage=936", "950", "936", 4, 0},
      {950, "UICodePage=936\nDBCodePage=950", "950", "936", 4, 1},
      {936, "UICodePage=950", "936", "950", 2, 2},
      {936, "UICodePage=950\nDBCodePage=950", "936", "950", 2, 0},
      {936, "", "936", "936", 0, 0},
      {936, "DBCodePage=950", "936", "936", 0, 1},
      {437, "UICodePage=junk", "437", "junk", 0, 0},
  };
  for (const auto& c : cases) {
    // This must come before construction, because the reading happens in the constructor.
    SetProcessCodePage(c.processCodePage);
    Client(std::string("[CodePage]\n") + c.codePageSection + "\n");
    TQuorvaneIniC ini;
    SCOPED_TRACE(c.codePageSection);
    EXPECT_EQ(ini.SystemCodePage(), c.system);
    EXPECT_EQ(ini.UICodePage(), c.ui);
    EXPECT_EQ(ini.UIConvertMode(), c.uiMode);
    EXPECT_EQ(ini.DBConvertMode(), c.dbMode);
    EXPECT_EQ(ini.ErrorCode(), "");
  }
}

// ServerList is a 2×n Variant: row 0 holds the addresses and row 1 the port. Only the whole value
// is trimmed, so "a; b;;c" keeps " b" and the inner empty item, while a trailing ';' adds no item.
// A missing ComputerName gives the loopback address. A port that is missing, not a number or too
// large for an int gives 211.
TEST_F(QuorvaneIni, ServerList) {
  struct Case {
    const char* section;
    std::vector<std::string> addresses;
    int port;
  } cases[] = {
      {"ComputerName= 10.0.0.1;10.0.0.2; ", {"10.0.0.1", "10.0.0.2"}, 211},
      {"ServerPort=300", {"127.0.0.1"}, 300},
      {"ComputerName=a; b;;c\nServerPort=x12", {"a", " b", "", "c"}, 211},
      {"ComputerName=srv\nServerPort=99999999999", {"srv"}, 211},
  };
  for (const auto& c : cases) {
    Client(std::string("[Server Information]\n") + c.section + "\n");
    TQuorvaneIniC ini;
    SCOPED_TRACE(c.section);
    const Variant& list = ini.ServerList();
    // The shape is asserted before At is used, so a wrong shape stops the case instead of reading
    // out of range.
    ASSERT_EQ(list.DimCount(), 2);
    ASSERT_EQ(list.LowBound(1), 0);
    ASSERT_EQ(list.HighBound(1), 1);
    ASSERT_EQ(list.LowBound(2), 0);
    ASSERT_EQ(list.HighBound(2), static_cast<int>(c.addresses.size()) - 1);
    for (size_t i = 0; i < c.addresses.size(); ++i) {
      EXPECT_EQ(list.At(0, static_cast<int>(i)), Variant(c.addresses[i]));
      EXPECT_EQ(list.At(1, static_cast<int>(i)), Variant(c.port));
    }
    EXPECT_EQ(ini.ErrorCode(), "");
  }
}

TEST_F(QuorvaneIni, NoServerAddressStopsWithE000016) {
  // A ComputerName that trims to only ";" counts as no address.
  Client("[Server Information]\nComputerName= ; \n[WorkDLLPath]\nA=pkg\n");
  TQuorvaneIniC ini;
  EXPECT_FALSE(ini.Load());
  EXPECT_EQ(ini.ErrorCode(), "E;000016");
  EXPECT_TRUE(ini.ServerList().IsEmpty());
  // Reading stops at the missing address, before the work folders are resolved, so the raw line is
  // left as read.
  EXPECT_EQ(ini.WorkDLLPath(), std::vector<std::string>{"A=pkg"});  // left as read
}

TEST_F(QuorvaneIni, ClientDefaultsWhenTheFileIsMissingOrUnreadable) {
  // The length 13 keeps the embedded NUL bytes in the string.
  for (const std::string& content : {std::string(), std::string("\x00\xff\xfe[Code\x01Page\x00", 13),
                                     std::string("[TaskMessageCenter Setting]\nPopupMsg")}) {
    Client(content);
    TQuorvaneIniC ini;
    EXPECT_EQ(ini.ErrorCode(), "");
    EXPECT_EQ(ini.ClientPath(), Base());
    EXPECT_EQ(ini.ProfilePath(), Base());
    EXPECT_EQ(ini.IniFileName(), Base() + "QuorvaneC.ini");
    EXPECT_EQ(ini.UserName(), "Default");
    EXPECT_EQ(ini.LangType(), "ENG");
    EXPECT_EQ(ini.Version(), "");
    EXPECT_EQ(ini.CreateGifBeforeSendEF(), "Y");
    EXPECT_EQ(ini.DBCodePage(), "936");
    EXPECT_FALSE(ini.SupportCallBack());
    EXPECT_EQ(ini.AutoCheckNewMsg(), "1");
    EXPECT_EQ(ini.CheckInterval(), "1");
    EXPECT_EQ(ini.PopupMsg(), "1");
    EXPECT_EQ(ini.LoginCheck(), "0");
    EXPECT_EQ(ini.ServerList().At(0, 0), Variant("127.0.0.1"));
    EXPECT_EQ(ini.WorkDLLPath(), std::vector<std::string>{Base() + "C_PKG/"});
  }
}

TEST_F(QuorvaneIni, RegistryFailures) {
  // No key: E;000015, code pages as computed before the registry.
  SetProcessCodePage(950);
  TQuorvaneIniC noKey;
  EXPECT_EQ(noKey.ErrorCode(), "E;000015");
  EXPECT_EQ(noKey.SystemCodePage(), "950");
  EXPECT_EQ(noKey.UICodePage(), "950");
  EXPECT_EQ(noKey.UIConvertMode(), 2);
  EXPECT_EQ(noKey.DBConvertMode(), 2);
  EXPECT_TRUE(noKey.ServerList().IsEmpty());
  EXPECT_TRUE(noKey.WorkDLLPath().empty());

  // The key without this installation's folder: stops, no code.
  Install("ServerPath", "QuorvaneC.ini", "[Client Components]\nLangType=CHS\n", "\"ProfileType\"=\"1\"");
  TQuorvaneIniC noFolder;
  EXPECT_EQ(noFolder.ErrorCode(), "");
  EXPECT_FALSE(noFolder.Load());
  EXPECT_EQ(noFolder.ClientPath(), "");
  EXPECT_EQ(noFolder.ProfileType(), "1");
  EXPECT_EQ(noFolder.LangType(), "");

  // A registry file that is not text reads as an empty store.
  WriteFile("registry.reg", std::string("\x00\x01[HKEY\xff\"", 9));
  EXPECT_EQ(TQuorvaneIniS().ErrorCode(), "E;000015");
}

// What went wrong names the file: an unreadable store is not mistaken for
// a missing server address.
TEST_F(QuorvaneIni, ErrorTextsNameTheStoreOrTheFile) {
  // Several cases share E;000015, and only ErrorText tells them apart. The "no client folder" case
  // has a text but no code.
  const std::string store = dir_ + "registry.reg";
  const struct {
    const char* name;
    std::function<void()> arrange;
    const char* code;
    std::string text;
  } cases[] = {
      {"unreadable store", [&] { ASSERT_EQ(symlink(store.c_str(), store.c_str()), 0); }, "E;000015",
       "The registry store " + store + " cannot be read: Too many levels of symbolic links"},
      {"store that is a pipe", [&] { ASSERT_EQ(mkfifo(store.c_str(), 0600), 0); }, "E;000015",
       "The registry store " + store + " is not a regular file"},
      {"no store", [] {}, "E;000015", "There is no registry store at " + store},
      {"no key", [&] { WriteFile("registry.reg", "[HKLM\\Software\\KRN]\n"); }, "E;000015",
       "The registry store " + store + " has no key Software\\KRN\\Quorvane"},
      {"no client folder", [&] { WriteRegistry("\"ServerPath\"=\"/srv/\""); }, "",
       "No \"ClientPath\" under Software\\KRN\\Quorvane in the registry store " + store},
      {"no server address", [&] { Client("[Server Information]\nComputerName=;\n"); }, "E;000016",
       "No server address (\"ComputerName\" of [Server Information]) in " + Base() + "QuorvaneC.ini"},
      {"all read", [&] { Client("[Server Information]\nComputerName=10.0.0.1\n"); }, "", ""},
  };
  for (const auto& c : cases) {
    // The store is removed first, so each arrange step starts from no store.
    std::filesystem::remove(store);
    c.arrange();
    TQuorvaneIniC ini;
    EXPECT_EQ(ini.ErrorCode(), c.code) << c.name;
    EXPECT_EQ(ini.ErrorText(), c.text) << c.name;
  }
}

TEST_F(QuorvaneIni, ClientValuesAndFlags) {
  Client(
      "[Client Components]\nLangType=CHT\n[ProductVersion]\nVersion=7.1\n"
      "[UserDefine]\nCreateGifBeforeSendEF=N\n[Server Information]\nSupportCallBack=yes\n"
      "[TaskMessageCenter Setting]\nAutoCheckNewMsg=0\nCheckInterval=15\nPopupMsg=0\nLoginCheck=1\n");
  TQuorvaneIniC ini;
  EXPECT_EQ(ini.LangType(), "CHT");
  EXPECT_EQ(ini.Version(), "7.1");
  EXPECT_EQ(ini.CreateGifBeforeSendEF(), "N");
  EXPECT_TRUE(ini.SupportCallBack());
  EXPECT_EQ(ini.AutoCheckNewMsg(), "0");
  EXPECT_EQ(ini.CheckInterval(), "15");
  EXPECT_EQ(ini.PopupMsg(), "0");
  EXPECT_EQ(ini.LoginCheck(), "1");

  // The server reader takes 1, Y, true, TRUE and Yes as on; the client reader takes 0, N, 2, on
  // and "yes please" as off, and "yes" was on above.
  for (const char* flag : {"1", "Y", "true", "TRUE", "Yes"}) {
    Server(std::string("[DBPasswordCtrl]\nSupportCallBack=") + flag + "\n");
    EXPECT_TRUE(TQuorvaneIniS().SupportCallBack()) << flag;
  }
  for (const char* flag : {"0", "N", "2", "on", "yes please"}) {
    Client(std::string("[Server Information]\nSupportCallBack=") + flag + "\n");
    EXPECT_FALSE(TQuorvaneIniC().SupportCallBack()) << flag;
  }
}

TEST_F(QuorvaneIni, ProfileFolders) {
  std::string user = GetUserName();
  // The login name is cut to 31 characters, so the expected profile folder matches.
  if (user.size() > 31) user.resize(31);
  const std::string profile = Base() + "Profile/" + user + "/";

  // No file in the profile folder: the base folder's file, yet the login name.
  Client("[Client Components]\nLangType=BASE\n", "\"ProfileType\"=\"2\"");
  TQuorvaneIniC fromBase;
  EXPECT_EQ(fromBase.ProfileType(), "2");
  EXPECT_EQ(fromBase.UserName(), user);
  EXPECT_EQ(fromBase.ProfilePath(), Base());
  EXPECT_EQ(fromBase.IniFileName(), Base() + "QuorvaneC.ini");
  EXPECT_EQ(fromBase.LangType(), "BASE");

  WriteFile("base/Profile/" + user + "/QuorvaneC.ini", "[Client Components]\nLangType=MINE\n");
  TQuorvaneIniC fromProfile;
  EXPECT_EQ(fromProfile.ProfilePath(), profile);
  EXPECT_EQ(fromProfile.IniFileName(), profile + "QuorvaneC.ini");
  EXPECT_EQ(fromProfile.LangType(), "MINE");

  // ProfileType 0 gives the user name "Default".
  Client("[Client Components]\nLangType=BASE\n", "\"ProfileType\"=\"0\"");
  EXPECT_EQ(TQuorvaneIniC().UserName(), "Default");
}

TEST_F(QuorvaneIni, WorkFolders) {
  // Each entry is resolved against the base folder and gets a trailing "/". A relative value or
  // one with a leading backslash goes under the base, a drive letter is dropped, and a double
  // backslash or an absolute path is kept.
  Client("[WorkDLLPath]\nA=pkg\nB=\\shared\\pkg\nC=D:\\Pkg\nD=\\\\host\\share\\\nE=/abs/dir/\n");
  TQuorvaneIniC client;
  EXPECT_EQ(client.WorkDLLPath(), (std::vector<std::string>{Base() + "pkg/", Base() + "shared/pkg/", "/Pkg/",
                                                            "//host/share/", "/abs/dir/"}));

  Server("[WorkDLLPath]\nZ=x\nA=y\\\n");
  // GetWorkDLLPaths replaces what the vector held, and the order follows the file (Z before A),
  // not the key names.
  std::vector<std::string> paths{"stale"};
  TQuorvaneIniS().GetWorkDLLPaths(paths);
  EXPECT_EQ(paths, (std::vector<std::string>{Base() + "x/", Base() + "y/"}));

  // Without a [WorkDLLPath] section the server default is S_PKG under the base folder.
  Server("[ProductVersion]\nVersion=1\n");
  EXPECT_EQ(TQuorvaneIniS().WorkDLLPath(), std::vector<std::string>{Base() + "S_PKG/"});
}

// Inside a read scope the client configuration is read once, failures
// included, and what was kept goes with the outermost scope; other threads
// read for themselves.
TEST_F(QuorvaneIni, AReadScopeReadsTheClientConfigurationOnce) {
  Client("[Client Components]\nLangType=CHS\n[Server Information]\nComputerName=10.0.0.1\n");
  std::string kept;
  EXPECT_FALSE(TSettingsReadScope::Recall("k", kept)) << "no scope";
  {
    TSettingsReadScope scope;
    EXPECT_EQ(TQuorvaneIniC().LangType(), "CHS");
    // The file changes inside the scope, yet this thread keeps getting the reading taken at the
    // scope's first use.
    Client("[Client Components]\nLangType=ENG\n");
    TSettingsReadScope::Remember("k", "v");
    {
      TSettingsReadScope inner;
      TQuorvaneIniC again;
      EXPECT_EQ(again.LangType(), "CHS");
      EXPECT_EQ(again.ServerList().At(0, 0).AsString(), "10.0.0.1");
      EXPECT_TRUE(TSettingsReadScope::Recall("k", kept));
      EXPECT_EQ(kept, "v");
      std::string elsewhere;
      // The new thread has no scope of its own, so it reads the changed file and sees ENG.
      std::thread([&] { elsewhere = TQuorvaneIniC().LangType(); }).join();
      EXPECT_EQ(elsewhere, "ENG");
    }
    EXPECT_EQ(TQuorvaneIniC().LangType(), "CHS") << "the inner scope's end keeps the reading";
  }
  EXPECT_EQ(TQuorvaneIniC().LangType(), "ENG");
  EXPECT_FALSE(TSettingsReadScope::Recall("k", kept));

  // A reading that failed fails the same way for the whole scope.
  WriteFile("registry.reg", "");
  TSettingsReadScope scope;
  TQuorvaneIniC first;
  EXPECT_EQ(first.ErrorCode(), "E;000015");
  WriteRegistry("\"ClientPath\"=\"" + dir_ + "base\"\n");
  TQuorvaneIniC second;
  EXPECT_FALSE(second.Load());
  EXPECT_EQ(second.ErrorCode(), "E;000015");
}

// ResolveWorkPath turns backslashes into slashes, drops a drive prefix, keeps a leading "//" and
// puts anything else under the base. An empty value gives the base itself. No trailing slash is
// added: "\\\\srv\\x" becomes "//srv/x".
TEST(ResolveWorkPath, Rules) {
  struct Case {
    const char* folder;
    const char* want;
  } cases[] = {
      {"pkg/", "/b/pkg/"}, {"/pkg/", "/pkg/"},       {"\\pkg\\a\\", "/b/pkg/a/"}, {"C:\\pkg\\", "/pkg/"},
      {"c:", "/"},         {"//srv/x/", "//srv/x/"}, {"\\\\srv\\x", "//srv/x"},   {"", "/b/"},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveWorkPath(c.folder, "/b/"), c.want) << c.folder;
}

TEST_F(QuorvaneIni, ServerSettingsAndDefaults) {
  Server("");
  TQuorvaneIniS defaults;
  // With an empty ini, DBSettings is a 4×8 grid of defaults; unused cells are empty Variants.
  const Variant& cells = defaults.DBSettings();
  ASSERT_EQ(cells.DimCount(), 2);
  EXPECT_EQ(cells.HighBound(1), 3);
  EXPECT_EQ(cells.HighBound(2), 7);
  const Variant want[4][8] = {
      {"Pavorin", "sa", "", "MSSQL", "", "", 300, 3000},
      {"PavorinTemp", "sa", "", "PARADOX", "", "PostgreSQL", 300, 3000},
      {"", 211, 1024, "Chinese_Taiwan_Stroke_BIN", Variant(), Variant(), Variant(), Variant()},
      {"EDIDATA", "sa", "", Variant(), Variant(), Variant(), Variant(), Variant()},
  };
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 8; ++c) EXPECT_EQ(cells.At(r, c), want[r][c]) << r << "," << c;
  EXPECT_EQ(defaults.DBKind(), 0);
  EXPECT_EQ(defaults.SystemControlAddress(), "");
  EXPECT_EQ(defaults.ServerPath(), Base());
  EXPECT_EQ(defaults.IniFileName(), Base() + "QuorvaneS.ini");

  // MainDBType oracle gives DBKind 1 and Db2 gives 2. A blank SystemControlAddress falls back to
  // MainServerName. A non-numeric timeout keeps 300. XXXXXX and TempPassword are decoded, while
  // EctPassword is kept encoded. ComputerName is trimmed and the negative port is kept.
  Server(
      "[DBE Setting]\nMainDBType=oracle\nMainServerName=dbhost\nSystemControlAddress= \n"
      "OtherSystemControlAddress=ctl:9\nMainConnectionTimeOut=abc\nMainCommandTimeOut=45\n"
      "XXXXXX=" +
      EncodeSQLSa("s3cret") + "\nTempPassword=" + EncodeSQLSa("") + "\nEctPassword=" + EncodeSQLSa("x") +
      "\n[DBPasswordCtrl]\nComputerName=  pw  \nServerPort=-5\n");
  TQuorvaneIniS read;
  EXPECT_EQ(read.DBKind(), 1);
  EXPECT_EQ(read.SystemControlAddress(), "dbhost");
  EXPECT_EQ(read.OtherSystemControlAddress(), "ctl:9");
  EXPECT_EQ(read.DBSettings().At(0, 6), Variant(300));
  EXPECT_EQ(read.DBSettings().At(0, 7), Variant(45));
  EXPECT_EQ(read.DBSettings().At(0, 2), Variant("s3cret"));
  EXPECT_EQ(read.DBSettings().At(1, 2), Variant(""));
  EXPECT_EQ(read.DBSettings().At(3, 2), Variant(EncodeSQLSa("x")));  // exactly as written
  EXPECT_EQ(read.DBSettings().At(2, 0), Variant("pw"));
  EXPECT_EQ(read.DBSettings().At(2, 1), Variant(-5));

  Server("[DBE Setting]\nMainDBType=Db2\n");
  EXPECT_EQ(TQuorvaneIniS().DBKind(), 2);
}

TEST(SQLSa, ScrambledPasswords) {
  // Each byte becomes two hex digits, so bytes from 0x7f upward also round-trip.
  EXPECT_EQ(DecodeSQLSa(EncodeSQLSa("Pa55 word~\x7f\x80\xff")), "Pa55 word~\x7f\x80\xff");
  EXPECT_EQ(EncodeSQLSa("A"), "A0");                      // 0x41 rotated right by 1
  EXPECT_EQ(DecodeSQLSa("a0"), "A");                      // either letter case
  EXPECT_EQ(DecodeSQLSa(EncodeSQLSa("AB") + "F"), "AB");  // a last unpaired character is ignored
  EXPECT_EQ(DecodeSQLSa(""), "");
  // Encoding an empty password gives a fixed non-empty marker, the same as the encoding of the
  // text on the next line, and decoding the marker gives "" again.
  EXPECT_EQ(DecodeSQLSa(EncodeSQLSa("")), "");  // the empty-password marker
  EXPECT_EQ(EncodeSQLSa(""), EncodeSQLSa("MB_Pfx_DzTvtlVifb_CeuGztxOkbhSzNxnvh"));
}

TEST_F(QuorvaneIni, UnreadablePasswordIsReportedWithoutItsText) {
  WriteRegistry("");  // reports go to the temp folder
  // "ZQ" is no hex pair, so decoding fails and returns a fixed fallback text. An alert log is
  // written in which the function appears only in encoded form and the input never appears.
  EXPECT_EQ(DecodeSQLSa("A0ZQ77"), "VS_Xrf_Fkawfdjw_Fkunm");
  const std::string log = ReadFile(dir_ + "tmp/Log/Alert_ZENTAGenerator_20040305.log");
  EXPECT_NE(log.find(" on " + EncodeSQLSa("DecodeSQLSa") + " "), std::string::npos) << log;
  EXPECT_NE(log.find("Programer Message: 解析 Sa 时发生错误!"), std::string::npos) << Show(log);
  EXPECT_EQ(log.find("ZQ"), std::string::npos) << log;

  // Loading goes on with the next key.
  Server("[DBE Setting]\nXXXXXX=nothex\nTempAlias=T2\n");
  TQuorvaneIniS ini;
  EXPECT_EQ(ini.DBSettings().At(0, 2), Variant("VS_Xrf_Fkawfdjw_Fkunm"));
  EXPECT_EQ(ini.DBSettings().At(1, 0), Variant("T2"));
}

}  // namespace
}  // namespace qz::test
