#include "language/langcommon.h"

#include "language/codeconverter.h"
#include "language/langcontroller.h"
#include "platform/sys/system.h"
#include "services/quorvaneini.h"

namespace qz {

const TEnumType& DesignTypeType() {
  static const TEnumType t{"TDesignType", {"dtClient", "dtServer"}};
  return t;
}

std::string LanguageCode(const std::string& codePage) {
  if (codePage == "936") return "CHS";
  if (codePage == "950") return "CHT";
  if (codePage == "437") return "ENG";
  return {};
}

std::string LanguageFolder(TDesignType designType) {
  // A form looks its language folder up for every text it loads: within a
  // form operation (a read scope) the client's is worked out once.
  static const std::string kClientFolder = "LanguageFolder.Client";
  std::string folder;
  if (designType == dtClient && TSettingsReadScope::Recall(kClientFolder, folder)) return folder;
  std::string base, codePage;
  if (designType == dtServer) {
    TQuorvaneIniS ini;
    base = ini.ServerPath();
    codePage = ini.UICodePage();
  } else {
    TQuorvaneIniC ini;
    base = ini.ClientPath();
    codePage = ini.UICodePage();
  }
  const std::string code = LanguageCode(codePage);
  if (!code.empty() && !base.empty()) {
    // The original "MultiLanguage\CHS\" under the base folder, as a POSIX path.
    folder = IncludeTrailingPathDelimiter(base) + "MultiLanguage/" + code + "/";
    if (!DirectoryExists(folder)) folder.clear();
  }
  if (designType == dtClient) TSettingsReadScope::Remember(kClientFolder, folder);
  return folder;
}

int LanguageTextCodePage(TDesignType designType) {
  const std::string codePage =
      designType == dtServer ? TQuorvaneIniS().UICodePage() : TQuorvaneIniC().UICodePage();
  return codePage == "950" ? 950 : 936;
}

void RegisterLanguageClasses() {
  RegisterClasses(
      {TCodeConverter::StaticClass(), TLanguageController::StaticClass(), TQzLangController::StaticClass()});
}

}  // namespace qz
