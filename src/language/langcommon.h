// What the code converter and the language controller share: which
// installation's configuration they follow, and where the language files are.
#pragma once
#include <string>

#include "platform/ui/classinfo.h"

namespace qz {

enum TDesignType { dtClient, dtServer };
const TEnumType& DesignTypeType();

// The language folder of the configuration's interface code page: base
// folder + "MultiLanguage/" + CHS, CHT or ENG + "/"; empty when the code page
// has no language or the folder does not exist.
std::string LanguageFolder(TDesignType designType);

// The language code of an interface code page ("936" -> "CHS", "950" ->
// "CHT", "437" -> "ENG"); empty for any other.
std::string LanguageCode(const std::string& codePage);

// The code page a message text from a language file is shown in: 950 for a
// Big5 interface, 936 otherwise (English texts are ASCII either way).
int LanguageTextCodePage(TDesignType designType);

// Builds the class records of this folder's components (TCodeConverter,
// TLanguageController, TQzLangController), so they are found by name.
void RegisterLanguageClasses();

}  // namespace qz
