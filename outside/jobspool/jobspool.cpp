/*
 * Implements the OpenReport automation method. It checks the shape of the open-report array and
 * takes the job number from its first inner element. It then reads that job's report data from its
 * folder under ReportFolder(), derives the program id from the main table name, makes sure a
 * layout file exists, and renders a preview PDF. Last, it launches a viewer on the layout and on
 * the preview. Each failure sets LastMessage, echoes it to stderr and returns its own code.
 * LayoutFile and PreviewFile are cleared first, so after a failure they hold only what the run got
 * to.
 */
#include "jobspool/jobspool.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/sys/system.h"
#include "serverlib/reportjson.h"
#include "serverlib/reportlayout.h"
#include "serverlib/reportpdf.h"
#include "serverlib/reportrequest.h"
#include "serverlib/svrcontroller.h"

namespace qz {

namespace fs = std::filesystem;

namespace {

// Accepts 1 to 64 letters, digits, '-', '_' or '.', not starting with '.'. A job or program id
// joined to a path therefore can never be "..", a hidden name, or contain a separator.
bool SafeName(const std::string& s) {
  if (s.empty() || s.size() > 64 || s[0] == '.') return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') return false;
  return true;
}

// A missing or unreadable file gives an empty text rather than an exception, so the failure is
// left to whatever parses it.
std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

TJobSpool::TJobSpool() : TAutoObject("JobSpoolC.Class1") {
  // Takes exactly one argument and returns OpenReport's status code as the variant result; only a
  // wrong argument count raises.
  AddMethod("OpenReport", [this](std::vector<DispArg>& args) {
    if (args.size() != 1) throw EOleError("Invalid number of parameters");
    return Variant(OpenReport(args[0].Get()));
  });
}

int TJobSpool::OpenReport(const Variant& open) {
  LayoutFile.clear();
  PreviewFile.clear();
  auto fail = [this](int code, const std::string& why) {
    LastMessage = "JobSpoolC: " + why;
    std::cerr << LastMessage << std::endl;
    return code;
  };
  std::string job;
  try {
    // The outer array must hold three elements (high minus low bound is 2) and its first element
    // four. Any other shape, and any error from TextOfValue, lands in the catch as a bad argument.
    if (!open.IsArray() || open.HighBound() - open.LowBound() != 2) throw EVariantError("");
    const Variant& ids = open[open.LowBound()];
    if (!ids.IsArray() || ids.HighBound() - ids.LowBound() != 3) throw EVariantError("");
    job = TextOfValue(ids[ids.LowBound()]);
  } catch (const std::exception&) {
    return fail(kOpenReportBadArgument,
                "OpenReport takes [[job number, job item number, user id, product id], user id, true]");
  }
  if (!SafeName(job)) return fail(kOpenReportNoData, "the job number \"" + job + "\" names no report folder");
  const fs::path folder = fs::path(ReportFolder()) / job;
  TReportData data;
  std::string mainTable;
  try {
    data = ReportDataFromJson(ReadAll(folder / kReportDataName), &mainTable);
  } catch (const std::exception& e) {
    return fail(kOpenReportNoData, "job " + job + " has no report data (" +
                                       (folder / kReportDataName).string() + "): " + e.what());
  }
  // The program id is what the main table name holds before the job number.
  const std::string program = mainTable.substr(0, mainTable.find(job));
  if (!SafeName(program))
    return fail(kOpenReportNoData, "the report data of job " + job + " name no program");
  LayoutFile = ReportLayoutFile(program);
  PreviewFile = (folder / (program + "-preview.pdf")).string();
  try {
    std::error_code ec;
    // Only a missing layout is written with the default; an existing one is never overwritten. The
    // directory error is not checked, since a failed write is caught by the flush test.
    if (!fs::exists(LayoutFile)) {
      fs::create_directories(fs::path(LayoutFile).parent_path(), ec);
      std::ofstream out(LayoutFile, std::ios::binary);
      out << ReportLayoutText(DefaultReportLayout());
      if (!out.flush()) throw EReportError("the layout file " + LayoutFile + " cannot be written");
    }
    const TReportLayout layout = LoadReportLayout(program);
    ApplyReportLayout(data, layout);
    WriteReportPdf(data, layout, PreviewFile);
  } catch (const std::exception& e) {
    return fail(kOpenReportNoLayout, e.what());
  }
  // An unset or empty variable, or one that splits into nothing, falls back to xdg-open.
  const char* configured = std::getenv("QZ_DESIGNER_OPEN");
  std::vector<std::string> command;
  if (configured && *configured) command = SplitCommandLine(configured);
  if (command.empty()) command.push_back("xdg-open");
  for (const std::string& file : {LayoutFile, PreviewFile}) {
    std::vector<std::string> argv = command;
    argv.push_back(file);
    // Each file gets its own detached process. A nonzero error stops at the first file that fails,
    // so the preview is not opened after the layout fails.
    if (const int e = SpawnDetached(argv))
      return fail(kOpenReportNoViewer, "no desktop editor or viewer to open the files (" + command[0] + ": " +
                                           std::strerror(e) + "); the layout is " + LayoutFile +
                                           ", the preview " + PreviewFile);
  }
  LastMessage = "JobSpoolC: opened " + LayoutFile + " and " + PreviewFile;
  return kOpenReportOk;
}

}  // namespace qz
