/*
 * Reads the installation's registry key and its client or server INI file into TQuorvaneIni
 * objects, and holds the password scrambling used by the server file. Each Load first runs
 * LoadStart, which resets the shared fields, finds the base folder in the registry and picks the
 * per-user or base copy of the file. The derived Load then reads its own keys, recomputes the
 * convert modes from the code pages it read, and resolves the WorkDLLPath entries last. Client
 * reads go through thread-local scope state, so inside a TSettingsReadScope only the first client
 * Load touches the files and later ones copy its result.
 */
#include "services/quorvaneini.h"

#include <cctype>
#include <charconv>
#include <map>
#include <memory>
#include <stdexcept>

#include "platform/sys/codepage.h"
#include "platform/sys/inifile.h"
#include "platform/sys/registry.h"
#include "platform/sys/system.h"
#include "platform/sys/textutil.h"
#include "services/alertlog.h"
#include "services/libstrs.h"

namespace qz {

namespace {

// Opened read-only under the local-machine root by LoadStart; failing to open it gives error code
// E;000015.
const char kInstallKey[] = "Software\\KRN\\Quorvane";
// Stored in place of an empty password, so that no stored form is empty.
const char kEmptyPasswordMarker[] = "MB_Pfx_DzTvtlVifb_CeuGztxOkbhSzNxnvh";
// DecodeSQLSa answers this whenever the stored text cannot be decoded, so a caller gets a
// non-empty string instead of an exception.
const char kBadPassword[] = "VS_Xrf_Fkawfdjw_Fkunm";

// A file that is missing or unreadable reads as empty, never as an error.
std::unique_ptr<TIniFile> OpenIni(const std::string& fileName) {
  try {
    return std::make_unique<TIniFile>(fileName);
  } catch (...) {
    return std::make_unique<TIniFile>(std::string());
  }
}

// Decimal text only; missing, non-numeric or out-of-range values give def.
int ReadInt(const TIniFile& ini, const char* section, const char* key, int def) {
  // Blanks are trimmed first, and a leading '+' is skipped because from_chars does not accept it,
  // while '-' is parsed as a sign. " +42 " gives 42. "42x" stops ptr short of last and gives def.
  // "+" alone leaves an empty range and gives def. "99999999999" sets result_out_of_range and
  // gives def.
  const std::string s = TrimText(ini.ReadString(section, key, ""));
  const char* first = s.data();
  const char* last = s.data() + s.size();
  if (first != last && *first == '+') ++first;
  int v;
  auto [ptr, ec] = std::from_chars(first, last, v);
  return first != last && ec == std::errc() && ptr == last ? v : def;
}

bool ReadFlag(const TIniFile& ini, const char* section, const char* key) {
  // The default "0" makes a missing key false. Comparison follows ASCII upper-casing, so "yes" and
  // "True" count, while "2" and "on" do not.
  const std::string s = UpperAscii(ini.ReadString(section, key, "0"));
  return s == "1" || s == "Y" || s == "YES" || s == "TRUE";
}

std::string WithSlash(std::string folder) {
  // An empty folder becomes "/"; "pkg" becomes "pkg/", and "pkg/" or "pkg\" is left unchanged.
  if (folder.empty() || (folder.back() != '/' && folder.back() != '\\')) folder += '/';
  return folder;
}

// Rotates within one byte: n is 0..7 here, and n = 0 leaves v unchanged because v >> 8 is 0 for a
// byte. Example: RotateLeft(0x81, 1) = 0x103 & 0xFF = 0x03, and RotateRight(0x03, 1) gives 0x81
// back.
unsigned RotateLeft(unsigned v, unsigned n) {
  return ((v << n) | (v >> (8 - n))) & 0xFFu;
}
unsigned RotateRight(unsigned v, unsigned n) {
  return ((v >> n) | (v << (8 - n))) & 0xFFu;
}

// Any non-hex character gives -1, which DecodeSQLSa turns into an exception.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string DecodeSQLSa(const std::string& scrambled) {
  // Any exception, a bad pair included, is reported and becomes kBadPassword, so no exception
  // leaves this function.
  try {
    std::string clear;
    // Pair i (counting from 1) is bytes 2i-2 and 2i-1. Its value is rotated left by i mod 8, which
    // undoes EncodeSQLSa's right rotation. The loop bound ignores an odd trailing digit. Example:
    // "03" is one pair, rotated left by 1 to 0x06.
    for (size_t i = 1; 2 * i <= scrambled.size(); ++i) {
      const int hi = HexDigit(scrambled[2 * i - 2]), lo = HexDigit(scrambled[2 * i - 1]);
      // The message names the position only: the text is a secret.
      if (hi < 0 || lo < 0)
        throw EConvertError("Not a hexadecimal pair at position " + std::to_string(2 * i - 1));
      clear += static_cast<char>(RotateLeft(static_cast<unsigned>(hi * 16 + lo), i % 8));
    }
    // The marker decodes back to an empty password, so an empty password survives an encode and
    // decode round trip.
    return clear == kEmptyPasswordMarker ? std::string() : clear;
  } catch (const std::exception& e) {
    ReportException(&e, EncodeSQLSa("DecodeSQLSa"), "解析 Sa 时发生错误!");
    return kBadPassword;
  }
}

std::string EncodeSQLSa(const std::string& clear) {
  // An empty password is replaced by the marker before scrambling, so the stored form is never
  // empty.
  const std::string& text = clear.empty() ? std::string(kEmptyPasswordMarker) : clear;
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 2);
  for (size_t i = 1; i <= text.size(); ++i) {
    // Characters are taken as unsigned bytes, so code-page bytes above 0x7F rotate as 0..255
    // values. Character i is rotated right by i mod 8, which leaves the 8th, 16th and later
    // multiples unrotated. Each byte becomes two upper-case hex digits, high nibble first.
    const unsigned v = RotateRight(static_cast<unsigned char>(text[i - 1]), i % 8);
    out += kHex[v >> 4];
    out += kHex[v & 15];
  }
  return out;
}

// With base "/opt/q/": "\Pkg\" gives "/opt/q/Pkg/", "Pkg/" gives "/opt/q/Pkg/", and "/srv/pkg/" is
// returned unchanged.
std::string ResolveWorkPath(const std::string& folder, const std::string& baseFolder) {
  // A drive or share counts as absolute: "D:\Pkg" is read as "/Pkg".
  if (HasDrivePart(folder)) return ToPosixPath(folder);
  // A POSIX absolute folder is the place it names; "\Pkg" keeps its meaning
  // of a folder under the base folder.
  if (!folder.empty() && folder[0] == '/') return folder;
  if (!folder.empty() && folder[0] == '\\') return baseFolder + ToPosixPath(folder.substr(1));
  return baseFolder + ToPosixPath(folder);
}

void TQuorvaneIni::ComputeConvertModes() {
  // UI mode is 2 for a 950 UI, 4 for a 936 UI on a 950 system, otherwise 0. DB mode is 2 for a 950
  // UI over a 936 database, 1 for the reverse, otherwise 0. It depends on all three code pages, so
  // it must run again after the file sets them.
  uiConvertMode_ = uiCodePage_ == "950" ? 2 : (uiCodePage_ == "936" && systemCodePage_ == "950" ? 4 : 0);
  dbConvertMode_ = uiCodePage_ == "950" && dbCodePage_ == "936"   ? 2
                   : uiCodePage_ == "936" && dbCodePage_ == "950" ? 1
                                                                  : 0;
}

bool TQuorvaneIni::LoadStart(const char* basePathValue, const char* fileName) {
  // Every field LoadStart owns is reset first, so a failed load keeps nothing from an earlier one.
  // workDLLPath_ must be emptied here because ReadRawWorkFolders only appends.
  errorCode_.clear();
  errorText_.clear();
  basePath_.clear();
  profilePath_.clear();
  profileType_ = "0";
  userName_ = "Default";
  uiCodePage_ = dbCodePage_ = "936";
  supportCallBack_ = false;
  iniFileName_.clear();
  workDLLPath_.clear();

  const int cp = GetProcessCodePage();
  // Only 936 and 950 are kept as reported; any other process code page is recorded as "437". The
  // UI code page equals it until the file names one.
  systemCodePage_ = cp == 936 || cp == 950 ? std::to_string(cp) : "437";
  uiCodePage_ = systemCodePage_;
  ComputeConvertModes();

  std::string base, profileType;
  try {
    TRegistry reg(HKey::LocalMachine);
    // A missing key, a std::exception and any other throw all give E;000015; only a std::exception
    // supplies the error text.
    if (!reg.OpenKeyReadOnly(kInstallKey)) {
      errorCode_ = "E;000015";
      errorText_ = reg.LastError();
      return false;
    }
    base = reg.ReadString(basePathValue);
    profileType = reg.ReadString("ProfileType");
    reg.CloseKey();
  } catch (const std::exception& e) {
    errorCode_ = "E;000015";
    errorText_ = e.what();
    return false;
  } catch (...) {
    errorCode_ = "E;000015";
    return false;
  }
  profileType_ = profileType;
  // A missing or empty base value stops the load with errorText_ set and errorCode_ left empty.
  if (base.empty()) {
    errorText_ = std::string("No \"") + basePathValue + "\" under " + kInstallKey +
                 " in the registry store " + GetRegistryFile();
    return false;
  }
  basePath_ = WithSlash(ToPosixPath(base));

  // An empty profile type or "0" means one shared file in the base folder. Any other value points
  // to a per-user folder; the user name, cut to 31 characters, also becomes userName_.
  if (profileType_.empty() || profileType_ == "0") {
    profilePath_ = basePath_;
  } else {
    std::string user = GetUserName();
    if (user.size() > 31) user.resize(31);
    profilePath_ = basePath_ + "Profile/" + user + "/";
    userName_ = user;
  }
  iniFileName_ = profilePath_ + fileName;
  // When the per-user file does not exist, both the profile path and the file name fall back to
  // the base folder.
  if (!FileExists(iniFileName_)) {
    profilePath_ = basePath_;
    iniFileName_ = basePath_ + fileName;
  }
  return true;
}

void TQuorvaneIni::ResolveWorkFolders(const char* defaultFolder) {
  // With no entries, the list gets a single element: the base folder plus defaultFolder, e.g.
  // "/opt/q/C_PKG/".
  if (workDLLPath_.empty()) {
    workDLLPath_.push_back(basePath_ + defaultFolder);
    return;
  }
  for (std::string& entry : workDLLPath_) {
    // Only the text after the first '=' is used. An entry without '=' gives an empty folder, which
    // WithSlash turns into "/" and ResolveWorkPath keeps.
    const size_t eq = entry.find('=');
    const std::string folder = eq == std::string::npos ? std::string() : entry.substr(eq + 1);
    entry = ResolveWorkPath(WithSlash(folder), basePath_);
  }
}

namespace {

void ReadRawWorkFolders(const TIniFile& ini, std::vector<std::string>& out) {
  for (const auto& [name, value] : ini.ReadSectionValues("WorkDLLPath")) out.push_back(name + "=" + value);
}

}  // namespace

namespace {

// Per-thread state of nested TSettingsReadScope objects. client and kept hold data only while
// depth is above zero.
struct TReadScopeState {
  int depth = 0;
  std::unique_ptr<TQuorvaneIniC> client;  // the scope's reading
  bool clientLoaded = false;              // and what its Load answered
  std::map<std::string, std::string> kept;
};
thread_local TReadScopeState t_readScope;

}  // namespace

TSettingsReadScope::TSettingsReadScope() {
  ++t_readScope.depth;
}

TSettingsReadScope::~TSettingsReadScope() {
  // Only the end of the outermost scope drops the cached reading and the kept values, so the next
  // client Load reads the files again.
  if (--t_readScope.depth == 0) {
    t_readScope.client.reset();
    t_readScope.kept.clear();
  }
}

bool TSettingsReadScope::Recall(const std::string& key, std::string& value) {
  // Outside a scope, Recall always answers false and Remember stores nothing.
  if (t_readScope.depth == 0) return false;
  auto it = t_readScope.kept.find(key);
  if (it == t_readScope.kept.end()) return false;
  value = it->second;
  return true;
}

void TSettingsReadScope::Remember(const std::string& key, const std::string& value) {
  if (t_readScope.depth > 0) t_readScope.kept[key] = value;
}

TQuorvaneIniC::TQuorvaneIniC() {
  try {
    Load();
  } catch (...) {
    // Construction always succeeds; what was read stays.
  }
}

bool TQuorvaneIniC::Load() {
  // Outside a scope, every Load reads the files. Inside one, the first Load reads them and stores
  // a copy of this object together with the result. Later Loads on the thread copy that object
  // whole, error fields included, and answer the same result.
  if (t_readScope.depth == 0) return LoadFiles();
  if (t_readScope.client) {
    *this = *t_readScope.client;
    return t_readScope.clientLoaded;
  }
  const bool loaded = LoadFiles();
  t_readScope.client.reset(new TQuorvaneIniC(*this));
  t_readScope.clientLoaded = loaded;
  return loaded;
}

bool TQuorvaneIniC::LoadFiles() {
  // Client-only fields are cleared before LoadStart, so a failed start leaves them empty.
  serverList_.Clear();
  langType_ = createGifBeforeSendEF_ = autoCheckNewMsg_ = checkInterval_ = popupMsg_ = loginCheck_ =
      version_ = "";
  if (!LoadStart("ClientPath", "QuorvaneC.ini")) return false;

  auto ini = OpenIni(iniFileName_);
  langType_ = ini->ReadString("Client Components", "LangType", "ENG");
  version_ = ini->ReadString("ProductVersion", "Version", "");
  createGifBeforeSendEF_ = ini->ReadString("UserDefine", "CreateGifBeforeSendEF", "Y");
  uiCodePage_ = ini->ReadString("CodePage", "UICodePage", systemCodePage_);
  dbCodePage_ = ini->ReadString("CodePage", "DBCodePage", "936");
  supportCallBack_ = ReadFlag(*ini, "Server Information", "SupportCallBack");
  std::string computers = TrimText(ini->ReadString("Server Information", "ComputerName", "127.0.0.1"));
  const int port = ReadInt(*ini, "Server Information", "ServerPort", 211);
  ReadRawWorkFolders(*ini, workDLLPath_);
  autoCheckNewMsg_ = ini->ReadString("TaskMessageCenter Setting", "AutoCheckNewMsg", "1");
  checkInterval_ = ini->ReadString("TaskMessageCenter Setting", "CheckInterval", "1");
  popupMsg_ = ini->ReadString("TaskMessageCenter Setting", "PopupMsg", "1");
  loginCheck_ = ini->ReadString("TaskMessageCenter Setting", "LoginCheck", "0");
  ComputeConvertModes();

  if (!computers.empty() && computers.back() == ';') computers.pop_back();
  // An empty list fails with E;000016, and the fields read above stay set.
  if (computers.empty()) {
    errorCode_ = "E;000016";
    errorText_ = "No server address (\"ComputerName\" of [Server Information]) in " + iniFileName_;
    return false;
  }
  std::vector<std::string> addresses;
  for (size_t start = 0;;) {
    const size_t p = computers.find(';', start);
    addresses.push_back(computers.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  // Rows are 0..1 and columns 0..n-1; n is at least 1 because the split always yields one piece.
  VarArray list(0, 1, 0, static_cast<int>(addresses.size()) - 1);
  for (size_t i = 0; i < addresses.size(); ++i) {
    list.At(0, static_cast<int>(i)) = Variant(addresses[i]);
    list.At(1, static_cast<int>(i)) = Variant(port);
  }
  serverList_ = Variant::FromArray(std::move(list));

  ResolveWorkFolders("C_PKG/");
  return true;
}

TQuorvaneIniS::TQuorvaneIniS() {
  try {
    Load();
  } catch (...) {
    // Construction always succeeds; what was read stays.
  }
}

bool TQuorvaneIniS::Load() {
  dbSettings_.Clear();
  dbKind_ = 0;
  systemControlAddress_.clear();
  otherSystemControlAddress_.clear();
  version_.clear();
  if (!LoadStart("ServerPath", "QuorvaneS.ini")) return false;

  auto ini = OpenIni(iniFileName_);
  VarArray cells(0, 3, 0, 7);
  const char* dbe = "DBE Setting";
  auto text = [&](const char* section, const char* key, const char* def) {
    return Variant(ini->ReadString(section, key, def));
  };
  auto number = [&](const char* section, const char* key, int def) {
    return Variant(ReadInt(*ini, section, key, def));
  };
  // A blank SystemControlAddress or OtherSystemControlAddress falls back to cell (0,5),
  // MainServerName, so these calls must come after that cell is filled.
  auto fallback = [&](const char* key) {
    const std::string v = ini->ReadString(dbe, key, "");
    return TrimText(v).empty() ? cells.At(0, 5).AsString() : v;
  };

  version_ = ini->ReadString("ProductVersion", "Version", "");
  uiCodePage_ = ini->ReadString("CodePage", "UICodePage", systemCodePage_);
  dbCodePage_ = ini->ReadString("CodePage", "DBCodePage", "936");
  cells.At(0, 1) = text(dbe, "MainUserName", "sa");
  // A missing key decodes to an empty password; an undecodable one gives kBadPassword after a
  // report.
  cells.At(0, 2) = Variant(DecodeSQLSa(ini->ReadString(dbe, "XXXXXX", "")));
  cells.At(0, 0) = text(dbe, "MainAlias", "Pavorin");
  cells.At(0, 3) = text(dbe, "MainDBType", "MSSQL");
  cells.At(0, 4) = text(dbe, "MainDBName", "");
  cells.At(0, 5) = text(dbe, "MainServerName", "");
  systemControlAddress_ = fallback("SystemControlAddress");
  otherSystemControlAddress_ = fallback("OtherSystemControlAddress");
  cells.At(0, 6) = number(dbe, "MainConnectionTimeOut", 300);
  cells.At(0, 7) = number(dbe, "MainCommandTimeOut", 3000);
  cells.At(1, 0) = text(dbe, "TempAlias", "PavorinTemp");
  cells.At(1, 1) = text(dbe, "TempUserName", "sa");
  cells.At(1, 2) = Variant(DecodeSQLSa(ini->ReadString(dbe, "TempPassword", "")));
  cells.At(1, 3) = text(dbe, "TempDBType", "PARADOX");
  cells.At(1, 4) = text(dbe, "TempDBName", "");
  cells.At(1, 5) = text(dbe, "TempDriverName", "PostgreSQL");
  cells.At(1, 6) = number(dbe, "TempConnectionTimeOut", 300);
  cells.At(1, 7) = number(dbe, "TempCommandTimeOut", 3000);
  cells.At(2, 0) = Variant(TrimText(ini->ReadString("DBPasswordCtrl", "ComputerName", "")));
  cells.At(2, 1) = number("DBPasswordCtrl", "ServerPort", 211);
  cells.At(2, 2) = number("DBPasswordCtrl", "ClientSocketPort", 1024);
  supportCallBack_ = ReadFlag(*ini, "DBPasswordCtrl", "SupportCallBack");
  cells.At(2, 3) = text(dbe, "DataBaseCodeOrder", "Chinese_Taiwan_Stroke_BIN");
  cells.At(3, 0) = text(dbe, "EctAlias", "EDIDATA");
  cells.At(3, 1) = text(dbe, "EctUserName", "sa");
  cells.At(3, 2) = text(dbe, "EctPassword", "");
  ReadRawWorkFolders(*ini, workDLLPath_);

  // The kind comes from MainDBType, ignoring case: "oracle" gives 1, "db2" gives 2, anything else
  // gives 0. It must be read before cells is moved into dbSettings_.
  const std::string kind = UpperAscii(cells.At(0, 3).AsString());
  dbKind_ = kind == "ORACLE" ? 1 : kind == "DB2" ? 2 : 0;
  dbSettings_ = Variant::FromArray(std::move(cells));
  ComputeConvertModes();

  ResolveWorkFolders("S_PKG/");
  return true;
}

}  // namespace qz
