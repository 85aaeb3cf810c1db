/*
 * Writes timestamped alert lines to rotating log files and the generator log's exception report.
 * The folder comes from the registry's install key, the user's XDG state folder, or, for the
 * generator log, the temporary folder and then "/tmp". Every write ends in AppendLine, which
 * creates the Log subfolder, appends one CR LF line and closes the file. The public writers catch
 * everything and answer false, so callers already in a failure path never get a second exception.
 */
#include "services/alertlog.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "platform/sys/datetime.h"
#include "platform/sys/registry.h"
#include "platform/sys/system.h"

namespace qz {

namespace {

// Opened only under LocalMachine and only read-only, by RegistryInstallFolder.
const char kInstallKey[] = "Software\\KRN\\Quorvane";

// True for empty text too; the unsigned cast keeps bytes 128 and up, such as multibyte characters,
// from counting as blank.
bool IsBlankText(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) > ' ') return false;
  return true;
}

// ClientPath, else ServerPath; empty when neither is set. Throws when the
// store cannot be read; keyOpened tells whether the key was there.
std::string RegistryInstallFolder(bool& keyOpened) {
  TRegistry reg(HKey::LocalMachine);
  keyOpened = reg.OpenKeyReadOnly(kInstallKey);
  if (!keyOpened) return {};
  std::string folder = reg.ReadString("ClientPath");
  // An empty ClientPath falls through to ServerPath; when both are empty the result is empty while
  // keyOpened stays true, which GetGeneratorLogFolder tells apart.
  if (folder.empty()) folder = reg.ReadString("ServerPath");
  reg.CloseKey();
  return ToPosixPath(folder);
}

// The comparison is case-sensitive, so only "M" and "Y" change the period: on 5 March 2024 the
// stamps are "202403", "2024" and, for anything else, "20240305".
std::string Stamp(const std::string& rotation, TDateTime now) {
  int y, m, d;
  DecodeDate(now, y, m, d);
  char buf[32];
  if (rotation == "M")
    std::snprintf(buf, sizeof buf, "%.4d%.2d", y, m);
  else if (rotation == "Y")
    std::snprintf(buf, sizeof buf, "%.4d", y);
  else
    std::snprintf(buf, sizeof buf, "%.4d%.2d%.2d", y, m, d);
  return buf;
}

// Opens, appends one CR LF line and closes, so other writers of the same
// file are not disturbed between calls.
bool AppendLine(const std::string& logFolder, const std::string& fileName, const std::string& line) {
  ForceDirectories(logFolder);
  // Binary append mode keeps the CR LF exactly as written and always writes at the end of the
  // file.
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen((logFolder + fileName).c_str(), "ab"), &std::fclose);
  if (!f) return false;
  const std::string text = line + "\r\n";
  if (std::fwrite(text.data(), 1, text.size(), f.get()) != text.size()) return false;
  // release hands the handle to fclose here so the deleter does not close it a second time, and a
  // failed final flush still reports false.
  return std::fclose(f.release()) == 0;
}

bool WriteAlert(const std::string& folder, const std::string& logName, const std::string& text,
                const std::string& rotation) {
  if (folder.empty()) return false;  // no folder known: nothing written anywhere
  // One Now serves both the file stamp and the line time, so a line written at midnight cannot
  // land in one day's file with the next day's time.
  const TDateTime now = Now();
  std::string fileName = "/Alert_" + logName + "_" + Stamp(rotation, now);
  // A logName with a dot gets no extension: "a.txt" gives "/Alert_a.txt_20240305".
  if (logName.find('.') == std::string::npos) fileName += ".log";
  int y, mo, d, h, mi, s, ms;
  DecodeDate(now, y, mo, d);
  DecodeTime(now, h, mi, s, ms);
  char when[64];
  std::snprintf(when, sizeof when, "[%.4d/%.2d/%.2d %.2d:%.2d:%.2d:%.3d] ", y, mo, d, h, mi, s, ms);
  // The folder is joined as it stands: one ending in "/" gives "//Log".
  return AppendLine(folder + "/Log", fileName, when + text);
}

}  // namespace

EDBEngineError::EDBEngineError(const std::string& message, std::vector<Item> errors)
    : ENamedError(message), errors_(std::move(errors)) {}

EOSError::EOSError(const std::string& message, int errorCode) : ENamedError(message), errorCode_(errorCode) {}

EInOutError::EInOutError(const std::string& message, int errorCode)
    : ENamedError(message), errorCode_(errorCode) {}

std::string ExceptionClassName(const std::exception& e) {
  if (auto* named = dynamic_cast<const ENamedError*>(&e)) return named->ClassName();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status), &std::free);
  // A failed demangle falls back to the raw type name.
  std::string name = status == 0 && demangled ? demangled.get() : typeid(e).name();
  // Template names keep their namespaces, because a "::" inside the arguments would cut them in
  // the wrong place; "std::out_of_range" becomes "out_of_range".
  if (name.find('<') == std::string::npos) {
    size_t p = name.rfind("::");
    if (p != std::string::npos) name.erase(0, p + 2);
  }
  return name;
}

std::string GetUserLogFolder() {
  // As the XDG folder convention says: a relative path is ignored.
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return std::string(state) + "/qz";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.local/state/qz";
  return {};
}

std::string GetInstallFolder() {
  try {
    bool opened;
    std::string folder = RegistryInstallFolder(opened);
    if (!folder.empty()) return folder;
  } catch (...) {
    // An unreadable store names no folder: the user's is used.
  }
  return GetUserLogFolder();
}

std::string GetGeneratorLogFolder() {
  try {
    bool opened;
    std::string folder = RegistryInstallFolder(opened);
    if (!folder.empty()) return folder;
    // The temporary folder is tried only when the key exists but names no folder; a missing key,
    // or a temp path over 255 characters, ends at "/tmp".
    if (opened) {
      folder = GetTempFolder();
      if (!folder.empty() && folder.size() <= 255) return folder;
    }
  } catch (...) {
  }
  return "/tmp";
}

bool WriteAlertLog(const std::string& logName, const std::string& text, const std::string& rotation) {
  try {
    // The folder lookup runs inside the try too, so an exception there also yields false.
    return WriteAlert(GetInstallFolder(), logName, text, rotation);
  } catch (...) {
    return false;
  }
}

bool WriteLocalAlertLog(const std::string& logName, const std::string& text, const std::string& rotation) {
  try {
    return WriteAlert(GetUserLogFolder(), logName, text, rotation);
  } catch (...) {
    return false;
  }
}

bool WriteGeneratorLog(const std::string& text) {
  try {
    const TDateTime now = Now();
    // Always rotated by day with a fixed ".log" name, and stamped with DateTimeToStr rather than
    // WriteAlert's millisecond format.
    return AppendLine(GetGeneratorLogFolder() + "/Log", "/Alert_ZENTAGenerator_" + Stamp("D", now) + ".log",
                      "[" + DateTimeToStr(now) + "] " + text);
  } catch (...) {
    return false;
  }
}

void ReportException(const std::exception* e, const std::string& place, const std::string& message) {
  try {
    const std::string dashes(34, '-');
    // With a blank place the two runs of 34 dashes join into one line of 68.
    WriteGeneratorLog(dashes + (IsBlankText(place) ? std::string() : " on " + place + " ") + dashes);
    if (e) {
      WriteGeneratorLog("讯息信息:");
      char head[96];
      // count numbers each detail line and ends as the total written; an EDBEngineError with an
      // empty list reports 0.
      int count = 0;
      // Messages are appended, never used as a format, so "%" stays as written.
      auto detail = [&](const char* kind, int code, const std::string& what) {
        // For example "EDBEngineError Error 01: Code: 5, Message: " followed by the message.
        std::snprintf(head, sizeof head, "%s Error %.2d: Code: %d, Message: ", kind, ++count, code);
        WriteGeneratorLog(head + what);
      };
      if (auto* db = dynamic_cast<const EDBEngineError*>(e)) {
        for (const auto& item : db->Errors()) detail("EDBEngineError", item.code, item.message);
      } else if (auto* os = dynamic_cast<const EOSError*>(e)) {
        detail("EWin32Error", os->ErrorCode(), os->what());
      } else if (auto* io = dynamic_cast<const EInOutError*>(e)) {
        detail("EInOutError", io->ErrorCode(), io->what());
      } else {
        // The leading CR LF puts the message on its own line within the one logged entry:
        // "Exception is out_of_range", then "Message 01: ...".
        std::snprintf(head, sizeof head, "\r\nMessage %.2d: ", ++count);
        WriteGeneratorLog("Exception is " + ExceptionClassName(*e) + head + e->what());
      }
      std::snprintf(head, sizeof head, "ErrorMessage Count: %d", count);
      WriteGeneratorLog(head);
    }
    if (!IsBlankText(message)) WriteGeneratorLog("Programer Message: " + message);
  } catch (...) {
  }
}

}  // namespace qz
