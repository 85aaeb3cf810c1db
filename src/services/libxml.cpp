#include "services/libxml.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>

#include "platform/sys/codepage.h"
#include "platform/sys/datetime.h"
#include "platform/sys/system.h"
#include "platform/sys/textutil.h"
#include "platform/ui/dialogs.h"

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
using TWirelinkReplyCharset = const char* (*)();

// The code page of an encoding name as XML declarations and HTTP charsets
// spell it; 0 for a name this side cannot read.
int CodePageOfEncoding(const std::string& encoding) {
  const std::string name = LowerAscii(Trim(encoding, kBlankAndControlChars));
  static const struct {
    const char* name;
    int codePage;
  } kNames[] = {
      {"utf-8", 65001}, {"utf8", 65001}, {"gb2312", 936},     {"gbk", 936},       {"cp936", 936},
      {"x-gbk", 936},   {"euc-cn", 936}, {"gb18030", 54936},  {"big5", 950},      {"big-5", 950},
      {"cp950", 950},   {"x-big5", 950}, {"us-ascii", 20127}, {"ascii", 20127},   {"latin1", 28591},
      {"cp437", 437},   {"ibm437", 437}, {"utf-16", 1200},    {"utf-16le", 1200}, {"utf-16be", 1201},
  };
  for (const auto& n : kNames)
    if (name == n.name) return n.codePage;
  if (name.rfind("iso-8859-", 0) == 0 && name.size() == 10 && name[9] >= '1' && name[9] <= '9')
    return 28590 + (name[9] - '0');
  if (name.rfind("windows-125", 0) == 0 && name.size() == 12 && name[11] >= '0' && name[11] <= '8')
    return 1250 + (name[11] - '0');
  return 0;
}

// The encoding an XML text's declaration names, empty when none.
std::string DeclaredEncoding(const std::string& body) {
  const std::string head = body.substr(0, std::min<size_t>(body.size(), 200));
  if (head.rfind("<?xml", 0) != 0) return {};
  const size_t end = head.find("?>");
  const size_t at = head.find("encoding");
  if (at == std::string::npos || (end != std::string::npos && at > end)) return {};
  const size_t quote = head.find_first_of("\"'", at);
  if (quote == std::string::npos) return {};
  const size_t close = head.find(head[quote], quote + 1);
  return close == std::string::npos ? std::string() : head.substr(quote + 1, close - quote - 1);
}

// The reply's bytes as text of the process code page. They are read in the
// encoding their byte-order mark shows, else the one their XML declaration
// names, else the HTTP answer's charset, else UTF-8. Bytes that are not
// text of that encoding, or characters the process code page cannot hold,
// refuse the reply: a name must not come back as question marks.
std::string DecodeReply(std::string body, const std::string& httpCharset) {
  std::string encoding;
  if (body.rfind("\xEF\xBB\xBF", 0) == 0) {
    encoding = "UTF-8";
    body.erase(0, 3);
  } else if (body.rfind("\xFF\xFE", 0) == 0 || body.rfind("\xFE\xFF", 0) == 0) {
    encoding = body[0] == '\xFF' ? "UTF-16LE" : "UTF-16BE";
    body.erase(0, 2);
  } else {
    encoding = DeclaredEncoding(body);
    if (encoding.empty()) encoding = httpCharset;
    if (encoding.empty()) encoding = "UTF-8";
  }
  const int codePage = CodePageOfEncoding(encoding);
  if (codePage == 0 || !IsCodePageSupported(codePage))
    throw EWebServiceError("The reply is in the encoding \"" + encoding + "\", which cannot be read.");
  if (body.empty()) return body;
  std::u16string wide;
  SysCodePageToWide(body, codePage, wide);
  // Bytes that are no text of the encoding come out as U+FFFD.
  const bool hadMark = codePage == 65001 && body.find("\xEF\xBF\xBD") != std::string::npos;
  if (!hadMark && wide.find(u'\uFFFD') != std::u16string::npos)
    throw EWebServiceError("The reply is not " + encoding + " text.");
  const int process = GetProcessCodePage();
  std::string out;
  std::u16string back;
  if (!wide.empty() &&
      (!SysWideToCodePage(wide, process, out) || !SysCodePageToWide(out, process, back) || back != wide))
    throw EWebServiceError("The reply holds characters that code page " + std::to_string(process) +
                           " cannot show.");
  return out;
}

HMODULE LoadWirelink() {
  static const char* const kName = "Wirelink.so";
  if (!LibraryOverride().empty()) return LoadLibrary(LibraryOverride());
  const std::string here =
      ExtractFilePath(GetModuleFileNameOf(reinterpret_cast<const void*>(&InvokeWebService)));
  HMODULE m = nullptr;
  if (!here.empty() && FileExists(here + kName)) m = LoadLibrary(here + kName);
  return m ? m : LoadLibrary(kName);
}

// Creates the reply file before the library is given its name: a name in a
// shared folder that someone else made (or pointed elsewhere) is never used.
std::string CreateReplyFile() {
  TDateTime t = Now();
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string name = IncludeTrailingPathDelimiter(GetTempFolder()) + "~Halvex_" +
                       FormatDateTime("yyyymmddhhnnsszzz", t) + ".tmp";
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    if (errno != EEXIST)
      throw EWebServiceError("The reply file cannot be created: " + name + ": " + strerror(errno));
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
  if (!declaration)
    return docType ? kStdXmlDeclaration + text : kStdXmlDeclaration + std::string(kStdXmlDocType) + text;
  const size_t p = head.find("?>");
  if (p == std::string::npos || p + 2 > text.size())
    return text;  // an unclosed declaration is left to the parser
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

std::string InvokeWebService(const std::string& address, const std::string& method,
                             const std::string& request) {
  // Loaded on every call and never unloaded: the loader counts the loads.
  HMODULE module = LoadWirelink();
  if (LowerAscii(LastCommandLineArgument()) == "t")
    ShowMessage("跟踪测试中断!可在此时设置Dll之Modules。点\"OK\"继续。");
  auto fx = module ? reinterpret_cast<TWirelinkFx>(GetProcAddress(module, "WirelinkFx")) : nullptr;
  if (!fx) return {};
  const std::string replyFile = CreateReplyFile();
  const int rc =
      fx(ToUtf8(address).c_str(), ToUtf8(method).c_str(), ToUtf8(request).c_str(), replyFile.c_str());
  if (rc != 0) {
    auto why = reinterpret_cast<TWirelinkErrorText>(GetProcAddress(module, "WirelinkErrorText"));
    const char* text = why ? why() : nullptr;
    throw EWebServiceError(
        FromUtf8(text && *text ? text : "The web-service call failed (" + std::to_string(rc) + ")."));
  }
  std::string raw, reason;
  if (ReadRegularFile(replyFile, raw, reason, size_t(16) << 20) != TFileRead::Ok)
    throw EWebServiceError("The reply file cannot be read: " + replyFile + ": " + reason);
  auto charset = reinterpret_cast<TWirelinkReplyCharset>(GetProcAddress(module, "WirelinkReplyCharset"));
  const char* named = charset ? charset() : nullptr;
  // A reply that cannot be read stays in the file, as one that cannot be loaded.
  const std::string body = DecodeReply(std::move(raw), named ? named : "");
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
  return reply;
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
