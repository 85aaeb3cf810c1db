// qz-jobrunner: runs one job's server-side library in a process of its own,
// started by the job server's worker (never by hand):
//   qz-jobrunner --library PATH --job NUMBER --cpu-seconds N --memory-mb M
// The run array comes as JSON on stdin. The limits are set on this process
// before the library is loaded. Progress and the result go to descriptor 3,
// one line each ("P <percent> <stage>", "E <error text>", "M" when memory
// ran out, "D" when the library's run is over); what the library prints
// goes to stdout and stderr, which the worker keeps in the job's run.log.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string>

#include "contracts/svrcontract.h"
#include "jobserver/varjson.h"
#include "platform/sys/codepage.h"
#include "platform/sys/system.h"

namespace {

constexpr int kReportFd = 3;
constexpr const char kSetProgressProcName[] = "SetProgressProc";

extern "C" {
typedef void (*TProgressProc)(void* ctx, int percent, const char* stage);
typedef void (*TSetProgressProc)(TProgressProc proc, void* ctx);
}

void Say(const std::string& line) {
  const std::string text = line + "\n";
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = write(kReportFd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// The error text on one line: line breaks and backslashes escaped.
std::string OneLine(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\\')
      out += "\\\\";
    else if (c != '\r')
      out += c;
  }
  return out;
}

// A text from the library (an exception, its error slot) as UTF-8: kept
// when it already is, else read in the process code page.
std::string OutsideText(const std::string& bytes) {
  const std::u16string wide = qz::Utf8ToWide(bytes);
  if (qz::WideToUtf8(wide) == bytes) return bytes;
  return qz::CodePageToUtf8(bytes, qz::GetProcessCodePage());
}

void OnProgress(void*, int percent, const char* stage) {
  // A short word of printable ASCII: the worker keeps no more of it.
  std::string word;
  for (const char* p = stage; p && *p && word.size() < 32; ++p)
    if (*p > ' ' && *p < 127) word += *p;
  Say("P " + std::to_string(percent < 0 ? 0 : percent > 100 ? 100 : percent) + " " + word);
}

void Limit(int resource, rlim_t soft, rlim_t hard) {
  rlimit limit{soft, hard};
  if (setrlimit(resource, &limit) != 0) std::perror("qz-jobrunner: setrlimit");
}

// The run itself; answers the error text (empty: it succeeded).
std::string Run(const std::string& library, const qz::Variant& runArray) {
  qz::HMODULE module = qz::LoadLibrary(library);
  if (!module) return "cannot load " + library + ": " + qz::GetLastLibraryError();
  auto getController =
      reinterpret_cast<qz::TGetSvrController>(qz::GetProcAddress(module, qz::kGetSvrControllerName));
  if (!getController) return library + " has no export " + qz::kGetSvrControllerName;
  auto setProgress = reinterpret_cast<TSetProgressProc>(qz::GetProcAddress(module, kSetProgressProcName));
  if (setProgress) setProgress(OnProgress, nullptr);
  qz::TSvrController* controller = getController();
  if (!controller) return std::string(qz::kGetSvrControllerName) + " gave no controller";
  std::string error;
  try {
    controller->Run(runArray);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    error = OutsideText(e.what());
  } catch (...) {
    error = "the library raised an unknown exception";
  }
  // The error slot tells why in the library's own words.
  std::string slot;
  try {
    slot = qz::WideToUtf8(controller->GetErrorText());
  } catch (...) {
  }
  if (!error.empty() && !slot.empty()) error = slot;
  if (setProgress) setProgress(nullptr, nullptr);
  return error;
}

}  // namespace

int main(int argc, char** argv) {
  std::string library, job;
  long cpuSeconds = 0, memoryMb = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i], value = argv[i + 1];
    if (name == "--library")
      library = value;
    else if (name == "--job")
      job = value;
    else if (name == "--cpu-seconds")
      cpuSeconds = std::atol(value.c_str());
    else if (name == "--memory-mb")
      memoryMb = std::atol(value.c_str());
  }
  if (library.empty() || job.empty() || fcntl(kReportFd, F_GETFD) < 0) {
    std::fprintf(stderr, "qz-jobrunner: started by the job server's worker only\n");
    return 2;
  }
  // No core files of crashed libraries in the server's folders.
  Limit(RLIMIT_CORE, 0, 0);
  // SIGXCPU at the limit ends the run; the hard limit a little later ends
  // a library that catches it.
  if (cpuSeconds > 0) Limit(RLIMIT_CPU, rlim_t(cpuSeconds), rlim_t(cpuSeconds) + 2);
#if defined(__SANITIZE_ADDRESS__)
  // The address sanitizer's shadow memory alone passes any address-space
  // limit: a sanitized build runs without it.
  (void)memoryMb;
#else
  if (memoryMb > 0) Limit(RLIMIT_AS, rlim_t(memoryMb) << 20, rlim_t(memoryMb) << 20);
#endif
  std::string error;
  try {
    const std::string json((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    error = Run(library, qz::JsonToVariant(json));
  } catch (const std::bad_alloc&) {
    Say("M");
    std::fflush(nullptr);
    _exit(3);
  } catch (const std::exception& e) {
    error = OutsideText(e.what());
  }
  if (!error.empty()) Say("E " + OneLine(error));
  Say("D");
  std::fflush(nullptr);
  // The library's exit handlers are not run: those of the libraries it
  // links do not all survive process exit in a defined order.
  _exit(0);
}
