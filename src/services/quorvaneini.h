// Readers of the configuration shared with the host framework: the registry
// key "Software\KRN\Quorvane" and the files "QuorvaneC.ini" (client) and
// "QuorvaneS.ini" (server). An object reads everything when constructed and
// only answers afterwards; nothing is written back. Construct, read, free.
#pragma once
#include <string>
#include <vector>

#include "platform/com/variant.h"

namespace qz {

// What both installations share.
class TQuorvaneIni {
 public:
  virtual ~TQuorvaneIni() = default;

  // Reads the registry and the file again (a client reading inside a
  // TSettingsReadScope: the scope's); true when all of it was read.
  virtual bool Load() = 0;

  const std::string& ProfilePath() const { return profilePath_; }
  const std::string& ProfileType() const { return profileType_; }
  const std::string& UserName() const { return userName_; }
  const std::string& SystemCodePage() const { return systemCodePage_; }
  const std::string& UICodePage() const { return uiCodePage_; }
  const std::string& DBCodePage() const { return dbCodePage_; }
  int UIConvertMode() const { return uiConvertMode_; }  // 0, 2 or 4
  int DBConvertMode() const { return dbConvertMode_; }  // 0, 1 or 2
  bool SupportCallBack() const { return supportCallBack_; }
  const std::string& IniFileName() const { return iniFileName_; }
  const std::string& ErrorCode() const { return errorCode_; }
  // With an error code: what went wrong and where (the registry store's or
  // the configuration file's path), for the logs.
  const std::string& ErrorText() const { return errorText_; }
  const std::vector<std::string>& WorkDLLPath() const { return workDLLPath_; }
  const std::string& Version() const { return version_; }

 protected:
  TQuorvaneIni() = default;
  // For a derived class's copy of a reading (a read scope's).
  TQuorvaneIni(const TQuorvaneIni&) = default;
  TQuorvaneIni& operator=(const TQuorvaneIni&) = default;

  // Steps shared by both loads: initial values, code pages, registry, base
  // folder and file name. False when loading stops; basePath_ is then set as
  // far as it was read.
  bool LoadStart(const char* basePathValue, const char* fileName);
  void ComputeConvertModes();
  // The "WorkDLLPath" entries ("name=folder", as read) resolved in place
  // against the base folder; base folder + defaultFolder when there are none.
  void ResolveWorkFolders(const char* defaultFolder);

  std::string basePath_;
  std::string profilePath_;
  std::string profileType_ = "0";
  std::string userName_ = "Default";
  std::string systemCodePage_;
  std::string uiCodePage_ = "936";
  std::string dbCodePage_ = "936";
  int uiConvertMode_ = 0;
  int dbConvertMode_ = 0;
  bool supportCallBack_ = false;
  std::string iniFileName_;
  std::string errorCode_;
  std::string errorText_;
  std::vector<std::string> workDLLPath_;
  std::string version_;
};

// One reading of the client configuration for a whole form operation. While
// one is open on a thread, TQuorvaneIniC objects made on that thread answer
// from the first one read in it, and Recall gives back what was worked out
// from the configuration (the language folder) and kept by Remember: a form
// asks for the configuration a dozen times while it is built or shown, and
// all of them see the files as they were when it began. Scopes nest; when
// the outermost ends, everything is read afresh again.
class TSettingsReadScope {
 public:
  TSettingsReadScope();
  ~TSettingsReadScope();
  TSettingsReadScope(const TSettingsReadScope&) = delete;
  TSettingsReadScope& operator=(const TSettingsReadScope&) = delete;

  // False when no scope is open on this thread or nothing was kept.
  static bool Recall(const std::string& key, std::string& value);
  static void Remember(const std::string& key, const std::string& value);
};

// A client installation ("ClientPath", "QuorvaneC.ini").
class TQuorvaneIniC : public TQuorvaneIni {
 public:
  TQuorvaneIniC();
  bool Load() override;

  const std::string& ClientPath() const { return basePath_; }
  // [0..1, 0..n-1]: row 0 the server addresses, row 1 the port of each.
  const Variant& ServerList() const { return serverList_; }
  const std::string& LangType() const { return langType_; }
  const std::string& CreateGifBeforeSendEF() const { return createGifBeforeSendEF_; }
  const std::string& AutoCheckNewMsg() const { return autoCheckNewMsg_; }
  const std::string& CheckInterval() const { return checkInterval_; }
  const std::string& PopupMsg() const { return popupMsg_; }
  const std::string& LoginCheck() const { return loginCheck_; }

 private:
  bool LoadFiles();
  // Copies of a reading, for a read scope.
  TQuorvaneIniC(const TQuorvaneIniC&) = default;
  TQuorvaneIniC& operator=(const TQuorvaneIniC&) = default;

  Variant serverList_;
  std::string langType_, createGifBeforeSendEF_, autoCheckNewMsg_, checkInterval_, popupMsg_, loginCheck_;
};

// A server installation ("ServerPath", "QuorvaneS.ini").
class TQuorvaneIniS : public TQuorvaneIni {
 public:
  TQuorvaneIniS();
  TQuorvaneIniS(const TQuorvaneIniS&) = delete;
  TQuorvaneIniS& operator=(const TQuorvaneIniS&) = delete;
  bool Load() override;

  const std::string& ServerPath() const { return basePath_; }
  // 4 x 8 cells [0..3, 0..7]; cells no key fills stay unassigned. Holds the
  // database passwords in clear: never log it.
  const Variant& DBSettings() const { return dbSettings_; }
  int DBKind() const { return dbKind_; }  // 0 other, 1 Oracle, 2 DB2
  const std::string& SystemControlAddress() const { return systemControlAddress_; }
  const std::string& OtherSystemControlAddress() const { return otherSystemControlAddress_; }
  void GetWorkDLLPaths(std::vector<std::string>& out) const { out = workDLLPath_; }

 private:
  Variant dbSettings_;
  int dbKind_ = 0;
  std::string systemControlAddress_, otherSystemControlAddress_;
};

// The stored password form: two hexadecimal digits per character, character
// i rotated by (i mod 8) bits. Decoding a text that is not hexadecimal gives
// "VS_Xrf_Fkawfdjw_Fkunm" and writes an exception report.
std::string DecodeSQLSa(const std::string& scrambled);
std::string EncodeSQLSa(const std::string& clear);

// A configured folder made absolute against the base folder (ending in "/"),
// "\" read as "/": one with a drive part or a share stays (a drive letter is
// dropped), one beginning with "\" or "/" loses that first separator and is
// appended to the base folder, as is any other.
std::string ResolveWorkPath(const std::string& folder, const std::string& baseFolder);

}  // namespace qz
