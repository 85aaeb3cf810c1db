#include "forms/formtexts.h"

#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

#include "controls/controlsinit.h"
#include "forms/formclasses.h"
#include "platform/ui/controls.h"
#include "platform/ui/font.h"
#include "platform/ui/formreader.h"
#include "platform/ui/strings.h"

namespace qz {

namespace {

// The parsed descriptions, by class name.
const TFormNode& ParsedFormText(std::string_view className) {
  static std::mutex lock;
  static std::map<std::string, TFormNode, std::less<>> parsed;
  std::lock_guard<std::mutex> hold(lock);
  auto it = parsed.find(className);
  if (it == parsed.end()) {
    const std::string_view text = FormText(className);
    if (text.empty()) throw std::logic_error("no form description of " + std::string(className));
    it = parsed.emplace(std::string(className), ParseFormText(text)).first;
  }
  return it->second;
}

}  // namespace

void RegisterDescribedClasses() {
  RegisterClasses({TFont::StaticClass(), TStrings::StaticClass()});
  InitUiControlClasses();
  RegisterControlClasses();
  RegisterFormClasses();
}

void LoadFormDescription(TComponent& form, std::string_view className) {
  static const bool registered = (RegisterDescribedClasses(), true);
  (void)registered;
  const std::vector<std::string> faults = ReadFormText(form, ParsedFormText(className));
  if (faults.empty()) return;
  std::string message = "form description of " + std::string(className) + ":";
  for (const std::string& f : faults) message += "\n  " + f;
  throw std::logic_error(message);
}

}  // namespace qz
