#include "services/libxml.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>

#include "platform/sys/codepage.h"
#include "platform/sys/datetime.h"
#include "platform/sys/system.h"
#include "platform/ui/dialogs.h"
#include "platform/sys/textutil.h"

namespace qz {

namespace {

std::string ToUtf8(const std::string& text) {
  return CodePageToUtf8(text, GetProcessCodePage());
}
std::string FromUtf8(const std::string& text) {
  return Utf8ToCodePage(text, GetProcessCodePage());
}

std::string& LibraryOverride() {
  static std::string path;
  return path;
}

std::optional<std::string>& PauseOverride() {
  static std::optional<std::string> arg;
  return arg;
}

std::string LastCommandLineArgument() {
  if (PauseOverride()) return *PauseOverride();
  std::string all, why;
  ReadRegularFile("/proc/self/cmdline", all, why, 1 << 20);
  if (all.empty()) {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    all.assign(std::istreambuf_iterator<char>(in), {});
  }
  while (!all.empty() && all.back() == '\0') all.pop_back();
  const size_t at = all.rfind('\0');
  // The program name alone is no argument.
  return at == std::string::npos ? std::string() : all.substr(at + 1);
}

using TWirelinkFx = int (*)(const char*, const char*, const char*, const char*);
using TWirelinkErrorText = const char* (*)();

HMODULE LoadWirelink() {
  static const char* const kName = "Wirelink.so";
  if (!LibraryOverride().empty()) return LoadLibrary(LibraryOverride());
  const std::string here = ExtractFilePath(GetModuleFileNameOf(reinterpret_cast<const void*>(&InvokeWebService)));
  HMODULE m = nullptr;
  if (!here.empty() && FileExists(here + kName)) m = LoadLibrary(here + kName);
  return m ? m : LoadLibrary(kName);
}

// Creates the reply file before the library is given its name: a name in a
// shared folder that someone else made (or pointed elsewhere) is never used.
std::string CreateReplyFile() {
  TDateTime t = Now();
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string name =
        IncludeTrailingPathDelimiter(GetTempFolder()) + "~Halvex_" + FormatDateTime("yyyymmddhhnnsszzz", t) + ".tmp";
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    if (errno != EEXIST) throw EWebServiceError("The reply file cannot be created: " + name + ": " + strerror(errno));
    t += 1.0 / 86400000.0;  // the next millisecond
  }
  throw EWebServiceError("No free reply file name in " + GetTempFolder());
}

}  // namespace

TXmlDocumentPtr NewXmlDocument() {
  auto doc = std::make_shared<TXmlDocument>();
  doc->New();
  return doc;
}

TXmlDocumentPtr LoadXmlText(const std::string& text) {
  auto doc = std::make_shared<TXmlDocument>();
  TXmlLoadOptions options;
  options.internalEntities = true;
  options.textIsUtf8 = true;
  if (!doc->LoadXML(ToUtf8(text), options) && doc->ParseErrorCode() == 0) doc->New();
  return doc;
}

std::string NormalizeXmlHeader(const std::string& text) {
  std::string head = LowerAscii(text.substr(0, 100));
  for (size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at)) head.erase(at, 2);
  head = Trim(head, kBlankAndControlChars);
  const bool declaration = head.rfind("<?xml", 0) == 0;
  const bool docType = head.find("<!doctype") != std::string::npos;
  const bool encoding = head.find("encoding=") != std::string::npos;
  if (!declaration) return docType ? kStdXmlDeclaration + text : kStdXmlDeclaration + std::string(kStdXmlDocType) + text;
  const size_t p = head.find("?>");
  if (p == std::string::npos || p + 2 > text.size()) return text;  // an unclosed declaration is left to the parser
  std::string r = text;
  if (!docType) r.insert(p + 2, kStdXmlDocType);
  if (!encoding) r.insert(p, " encoding=\"GB2312\"");
  return r;
}

TXmlDocumentPtr LoadXmlNormalized(const std::string& text) {
  return LoadXmlText(NormalizeXmlHeader(text));
}

TXmlNode SelectOrAddNode(TXmlNode node, const std::string& path, bool create) {
  if (!node) return {};
  if (TXmlNode found = node.SelectSingleNode(ToUtf8(path))) return found;
  return create ? node.AppendElement(ToUtf8(path)) : TXmlNode();
}

std::string GetXmlAttr(TXmlNode element, const std::string& name) {
  return FromUtf8(element.Attribute(ToUtf8(name)));
}

void SetXmlAttr(TXmlNode element, const std::string& name, const std::string& value) {
  element.SetAttribute(ToUtf8(name), ToUtf8(value));
}

std::string GetAttrNodeText(TXmlNode node) {
  return node.IsAttribute() ? FromUtf8(node.Text()) : std::string();
}

std::string GetNodeXml(TXmlNode node) {
  return FromUtf8(node.Xml());
}

std::string InvokeWebService(const std::string& address, const std::string& method, const std::string& request) {
  // Loaded on every call and never unloaded: the loader counts the loads.
  HMODULE module = LoadWirelink();
  if (LowerAscii(LastCommandLineArgument()) == "t")
    ShowMessage("跟踪测试中断!可在此时设置Dll之Modules。点\"OK\"继续。");
  auto fx = module ? reinterpret_cast<TWirelinkFx>(GetProcAddress(module, "WirelinkFx")) : nullptr;
  if (!fx) return {};
  const std::string replyFile = CreateReplyFile();
  const int rc = fx(ToUtf8(address).c_str(), ToUtf8(method).c_str(), ToUtf8(request).c_str(), replyFile.c_str());
  if (rc != 0) {
    auto why = reinterpret_cast<TWirelinkErrorText>(GetProcAddress(module, "WirelinkErrorText"));
    const char* text = why ? why() : nullptr;
    throw EWebServiceError(FromUtf8(text && *text ? text : "The web-service call failed (" + std::to_string(rc) + ")."));
  }
  std::string body, reason;
  if (ReadRegularFile(replyFile, body, reason, size_t(16) << 20) != TFileRead::Ok)
    throw EWebServiceError("The reply file cannot be read: " + replyFile + ": " + reason);
  // Each line followed by a line break, as the lines are read back.
  std::string reply;
  size_t at = 0;
  while (at < body.size()) {
    size_t end = body.find('\n', at);
    std::string line = body.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    reply += line + "\r\n";
    if (end == std::string::npos) break;
    at = end + 1;
  }
  DeleteFile(replyFile);
  return FromUtf8(reply);
}

void SetWirelinkLibrary(const std::string& path) {
  LibraryOverride() = path;
}

void SetDebugPauseArgument(const std::string* lastArgument) {
  if (lastArgument)
    PauseOverride() = *lastArgument;
  else
    PauseOverride().reset();
}

}  // namespace qz
