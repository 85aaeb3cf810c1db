#include "hostobject.h"

#include <sys/stat.h>

#include <ctime>
#include <filesystem>

#include "hostcontext.h"
#include "hostservices.h"
#include "platform/sys/textutil.h"

namespace qz {

namespace {

// Message numbers are six digits; a shorter number is padded.
std::string SixDigits(std::string number) {
  if (!number.empty() && number.size() < 6 && number.find_first_not_of("0123456789") == std::string::npos)
    number.insert(0, 6 - number.size(), '0');
  return number;
}

// The file-list entry of a server file: its modification stamp (UTC,
// "yyyymmddhhnnss") and its path, in the tag form. Empty when the file is
// not among the server files.
std::string FileListEntry(const std::string& folder, const Variant& arg) {
  const Variant& nameArg =
      arg.IsArray() && arg.DimCount() == 1 && arg.Array().Count() > 0 ? arg[arg.LowBound()] : arg;
  std::string name = Utf8Of(nameArg);
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);  // only the name counts: no path from outside
  if (folder.empty() || name.empty()) return {};

  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string found = it->path().filename().string();
    if (LowerAscii(found) != LowerAscii(name)) continue;
    struct stat st {};
    if (stat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    std::tm tm{};
    gmtime_r(&st.st_mtime, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &tm);
    return "<Modify>" + std::string(stamp) + "</Modify><Path>" + it->path().string() + "</Path>";
  }
  return {};
}

}  // namespace

DispatchPtr CreateHostObject(const HostConfig& config) {
  auto context = std::make_shared<THostContext>(config);
  const DispatchPtr counter = CreateCounterService(context);
  const DispatchPtr validator = CreateValidatorService(context);
  const DispatchPtr lookup = CreateLookupService(context);

  auto obj = std::make_shared<TAutoObject>("HostObject");
  obj->AddProperty("VersionType", [context] { return Variant(context->Config().versionType); });
  obj->AddProperty("ProductID", [context] { return Variant(context->Config().productId); });
  obj->AddProperty("Com_Counter", [counter] { return Variant(counter); });
  obj->AddProperty("Com_Validator", [validator] { return Variant(validator); });
  obj->AddProperty("Com_F2Window", [lookup] { return Variant(lookup); });

  // (type letter, number) -> the text in the company database's language.
  obj->AddMethod("GetMessage", [context](std::vector<DispArg>& args) {
    NeedArgs(args, 2);
    const std::string type = UpperAscii(Utf8Of(args[0].Get()));
    const std::string number = SixDigits(Utf8Of(args[1].Get()));
    const QueryResult r = context->Db().Query(
        "SELECT text_zh_cn, text_zh_tw, text_en FROM MESSAGES WHERE type = ?1 AND number = ?2",
        {WideOf(type), WideOf(number)});
    if (r.rows.empty()) throw EOleError("Message " + type + ";" + number + " is not in the catalogue");
    // The user reads the message: the interface's language picks the text.
    const int language = context->Config().uiCodePage ? context->Config().uiCodePage : context->CodePage();
    const int column = language == 936 ? 0 : language == 950 ? 1 : 2;
    return r.rows[0][static_cast<size_t>(column)];
  });
  // [module code, help number], or the two as separate arguments.
  obj->AddMethod("CallHelp", [context](std::vector<DispArg>& args) {
    std::vector<Variant> parts;
    if (args.size() == 1) {
      parts = ListOf(args[0].Get());
    } else {
      for (const DispArg& a : args) parts.push_back(a.Get());
    }
    if (parts.size() != 2) throw EOleError("CallHelp expects [module code, help number]");
    if (IHostDriver* driver = context->Config().driver.get())
      driver->OnHelp(Utf8Of(parts[0]), Utf8Of(parts[1]));
    return Variant();
  });
  obj->AddMethod("GetFileList", [context](std::vector<DispArg>& args) {
    NeedArgs(args, 1);
    return WideOf(FileListEntry(context->Config().fileFolder, args[0].Get()));
  });
  return obj;
}

}  // namespace qz
