#include "serverlib/svrcontroller.h"

#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "jobserver/varjson.h"
#include "platform/sys/codepage.h"
#include "platform/sys/datetime.h"
#include "platform/sys/ownplace.h"
#include "platform/sys/recentdocs.h"
#include "platform/sys/system.h"
#include "platform/sys/textutil.h"
#include "serverlib/reportdata.h"
#include "serverlib/reporthtml.h"
#include "serverlib/reportjson.h"
#include "serverlib/reportlayout.h"
#include "serverlib/reportpdf.h"
#include "serverlib/reportprint.h"
#include "serverlib/reportspool.h"
#include "serverlib/runstore.h"
#include "serverlib/slipwriter.h"

namespace qz {

namespace fs = std::filesystem;

namespace {

constexpr int kReportElements = 12;
constexpr int kShortElements = 7;
constexpr int kKindIndex = 7;   // the program kind in the report layout
constexpr int kFlagIndex = 10;  // the ordinary-run flag in the report layout

constexpr char kPdfName[] = "KXVR24.pdf";
constexpr char kHtmlName[] = "KXVR24.html";
constexpr char kRunName[] = "run.json";
constexpr char kProgramId[] = "KXVR24";

// The name the web report address gives these data: program id, job
// number, job item number and extension name (the report layout's
// elements 0, 1 and 8; the short layout has only the job number).
std::string MainTableOf(const Variant& params) {
  const int low = params.LowBound();
  std::string name = kProgramId + TextOfValue(params[low]);
  if (params.HighBound() - low + 1 == kReportElements)
    name += TextOfValue(params[low + 1]) + TextOfValue(params[low + 8]);
  return name;
}

// The report's data (report.json) serve the layout designer, which a design
// run opens (report layout, ordinary-run flag 0), and the web report site,
// which the web action opens (program kind "CR"). A direct query or a
// queued job goes without them.
bool WantsReportData(const Variant& params) {
  const int low = params.LowBound();
  if (params.HighBound() - low + 1 != kReportElements) return false;
  return UpperAscii(TextOfValue(params[low + kKindIndex])) == "CR" ||
         TextOfValue(params[low + kFlagIndex]) == "0";
}

std::mutex progressLock;
TReportProgressProc progressProc = nullptr;
void* progressCtx = nullptr;
TReportPagesProc pagesProc = nullptr;
void* pagesCtx = nullptr;
std::atomic<bool> cancelRequested{false};

void PagesProgress(int written, int count) {
  TReportPagesProc proc;
  void* ctx;
  {
    std::lock_guard<std::mutex> hold(progressLock);
    proc = pagesProc;
    ctx = pagesCtx;
  }
  if (proc) proc(ctx, written, count);
}

void Progress(int percent, const char* stage) {
  TReportProgressProc proc;
  void* ctx;
  {
    std::lock_guard<std::mutex> hold(progressLock);
    proc = progressProc;
    ctx = progressCtx;
  }
  if (proc) proc(ctx, percent, stage);
}

// The job number names a folder: nothing that could leave the report folder.
bool IsSafeFolderName(const std::string& s) {
  if (s.empty() || s.size() > 64 || s[0] == '.') return false;
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
          c == '_' || c == '.'))
      return false;
  return true;
}

void JsonList(std::string& out, const std::vector<std::string>& items) {
  out += '[';
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    AppendJsonString(out, items[i]);
  }
  out += ']';
}

// What run.json tells the job server about a run.
struct TRunResult {
  std::string job;
  std::vector<std::string> outputs;
  size_t rows = 0;
  int pages = 0;
  std::string printed;
  std::vector<std::string> slips;
  std::string error;
};

// A file replaced in one step: written beside its place, then renamed.
void WriteWhole(const fs::path& file, const std::string& content) {
  const fs::path part = file.string() + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out.write(content.data(), std::streamsize(content.size()));
    out.flush();
    if (!out) {
      std::error_code ec;
      fs::remove(part, ec);
      throw EReportError("KXVR24S: " + file.string() + " cannot be written");
    }
  }
  std::error_code ec;
  fs::rename(part, file, ec);
  if (ec) {
    fs::remove(part, ec);
    throw EReportError("KXVR24S: " + file.string() + " cannot be written: " + ec.message());
  }
}

void WriteRunJson(const fs::path& folder, const TRunResult& r) {
  std::string out = "{\"job\": ";
  AppendJsonString(out, r.job);
  out += ", \"outputs\": ";
  JsonList(out, r.outputs);
  out +=
      ", \"rows\": " + std::to_string(r.rows) + ", \"pages\": " + std::to_string(r.pages) + ", \"printed\": ";
  AppendJsonString(out, r.printed);
  out += ", \"slips\": ";
  JsonList(out, r.slips);
  out += ", \"error\": ";
  AppendJsonString(out, r.error);
  out += "}\n";
  WriteWhole(folder / kRunName, out);
}

class TDatabase {
 public:
  TDatabase(const std::string& file, bool write) {
    const int flags = write ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
    if (sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw EReportError("KXVR24S: the company database " + file + " cannot be opened: " + why);
    }
    sqlite3_busy_timeout(db_, 5000);
    sqlite3_exec(db_, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
  }
  ~TDatabase() { sqlite3_close(db_); }
  TDatabase(const TDatabase&) = delete;
  TDatabase& operator=(const TDatabase&) = delete;
  sqlite3* Handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// A new folder in the report folder, its name `prefix` and six random
// characters, only the user's (0700).
fs::path MakeOwnFolder(const std::string& prefix) {
  std::error_code ec;
  fs::create_directories(ReportFolder(), ec);
  std::string pattern = ReportFolder() + prefix + "XXXXXX";
  if (!mkdtemp(pattern.data()))
    throw EReportError("KXVR24S: a report folder " + ReportFolder() + prefix +
                       "... cannot be made: " + std::strerror(errno));
  return fs::path(pattern);
}

// The temporary files of a run, removed unless they were put in place.
struct TPartFiles {
  std::vector<fs::path> files;
  ~TPartFiles() {
    std::error_code ec;
    for (const fs::path& f : files) fs::remove(f, ec);
  }
};

}  // namespace

void SetReportProgress(TReportProgressProc proc, void* ctx) {
  std::lock_guard<std::mutex> hold(progressLock);
  progressProc = proc;
  progressCtx = proc ? ctx : nullptr;
}

void SetReportPagesProgress(TReportPagesProc proc, void* ctx) {
  std::lock_guard<std::mutex> hold(progressLock);
  pagesProc = proc;
  pagesCtx = proc ? ctx : nullptr;
}

void CancelReport() {
  cancelRequested = true;
}

std::string ReportFolder() {
  const char* env = std::getenv("QZ_REPORT_DIR");
  std::string dir = env && *env ? env : UserStatePath("qz_reports");
  if (dir.back() != '/') dir += '/';
  return dir;
}

TKXVR24SController::TKXVR24SController(std::string dbFile) : dbFile_(std::move(dbFile)) {}

std::u16string TKXVR24SController::GetErrorText() {
  return lastError_;
}

void TKXVR24SController::Fail(const std::string& text) {
  lastError_ = Utf8ToWide(text);
  throw std::runtime_error(text);
}

void TKXVR24SController::Record(const Variant& Params) {
  if (!Params.IsArray()) Fail("KXVR24S: the run parameters are not an array");
  if (Params.DimCount() != 1) Fail("KXVR24S: the run parameters are not a one-dimensional array");
  const int low = Params.LowBound();
  const int count = Params.HighBound() - low + 1;

  TRunRecord run;
  run.elements = count;
  if (count == kReportElements) {
    const std::string kind = UpperAscii(TextOfValue(Params[low + kKindIndex]));
    if (kind == "B") Fail("KXVR24S: a run array of program kind \"B\" has 7 elements, this one has 12");
    run.layout = "R";
  } else if (count == kShortElements) {
    run.layout = "B";
  } else {
    Fail("KXVR24S: the run array has " + std::to_string(count) +
         " elements; 12 (program kind other than \"B\") or 7 (program kind \"B\") are expected");
  }
  run.jobNo = TextOfValue(Params[low]);
  try {
    run.params = VariantToJson(Params);
  } catch (const std::exception& e) {
    Fail(std::string("KXVR24S: the run array cannot be recorded: ") + e.what());
  }
  run.runTime = FormatDateTime("yyyy-mm-dd hh:nn:ss", Now());
  try {
    TRunStore store(dbFile_.empty() ? DefaultServerLibDb() : dbFile_);
    store.Add(run);
  } catch (const std::exception& e) {
    Fail(std::string("KXVR24S: the run was not recorded: ") + e.what());
  }
}

namespace {

// The run's folder under the report folder, named by its job number (a
// direct run's made up). Another user's folder, or a link planted on the
// way, must not receive the outputs. A run the job server refused to
// register goes on as "ERROR": each such run gets a new folder of its own,
// so no user's report replaces another's.
fs::path MakeJobFolder(const std::string& jobNo, TRunResult& result) {
  if (const std::string why = PrepareOwnFolder(ReportFolder()); !why.empty())
    throw EReportError("KXVR24S: the report folder is refused: " + why);
  if (UpperAscii(jobNo) == "ERROR") {
    fs::path folder = MakeOwnFolder("ERROR-" + FormatDateTime("yyyymmddhhnnss", Now()) + "-");
    result.job = folder.filename().string();
    return folder;
  }
  result.job =
      jobNo.empty() ? "D" + FormatDateTime("yyyymmddhhnnss", Now()) + "-" + std::to_string(getpid()) : jobNo;
  if (!IsSafeFolderName(result.job))
    throw EReportError("KXVR24S: the job number \"" + result.job + "\" cannot name a report folder");
  std::error_code ec;
  fs::create_directories(fs::path(ReportFolder()) / result.job, ec);
  if (ec)
    throw EReportError("KXVR24S: the report folder " + ReportFolder() + result.job +
                       " cannot be made: " + ec.message());
  return fs::path(ReportFolder()) / result.job;
}

// The PDF (also when only printed) and the HTML page as ".part" files of
// the folder, listed in parts so that a run that fails leaves none. A
// streamed report's PDF is drawn from its spool.
void WriteParts(const fs::path& folder, const TReportRequest& request, TReportData& data, TReportSpool* spool,
                const TReportLayout& layout, TPartFiles& parts, TRunResult& result) {
  const fs::path pdfPart = folder / (std::string(kPdfName) + ".part");
  const fs::path htmlPart = folder / (std::string(kHtmlName) + ".part");
  Progress(50, "write");
  if (request.outputKinds & (kOutputFile | kOutputPrint)) {
    parts.files.push_back(pdfPart);
    int shown = -1;
    const TPageProgress pages = [&shown](int written, int count) {
      const int percent = 50 + 30 * written / count;
      if (percent != shown) Progress(percent, "write");
      shown = percent;
      PagesProgress(written, count);
      return !cancelRequested;
    };
    result.pages = spool ? WriteReportPdf(data, spool->GroupCount(), *spool, layout, pdfPart.string(), pages)
                         : WriteReportPdf(data, layout, pdfPart.string(), pages);
  }
  if (request.outputKinds & kOutputHtml) {
    std::string html;
    WriteReportHtml(data, layout, html);
    parts.files.push_back(htmlPart);
    std::ofstream out(htmlPart, std::ios::binary | std::ios::trunc);
    out.write(html.data(), std::streamsize(html.size()));
    out.flush();
    if (!out) throw EReportError("KXVR24S: " + htmlPart.string() + " cannot be written");
  }
}

// The outputs take their places once everything else has succeeded; then
// the PDF (or its part) goes to the printer when asked.
void PlaceOutputs(const fs::path& folder, const TReportRequest& request, const TReportData& data,
                  TRunResult& result) {
  auto place = [&](const fs::path& part, const char* name) {
    std::error_code rc;
    fs::rename(part, folder / name, rc);
    if (rc)
      throw EReportError("KXVR24S: " + (folder / name).string() + " cannot be written: " + rc.message());
    result.outputs.push_back(name);
    // The person who asked for the report can be shown where it is.
    AddRecentDocument((folder / name).string());
  };
  if (request.outputKinds & kOutputHtml) place(folder / (std::string(kHtmlName) + ".part"), kHtmlName);
  std::string printFile = (folder / (std::string(kPdfName) + ".part")).string();
  if (request.outputKinds & kOutputFile) {
    place(folder / (std::string(kPdfName) + ".part"), kPdfName);
    printFile = (folder / kPdfName).string();
  }
  if (request.outputKinds & kOutputPrint) {
    Progress(90, "print");
    result.printed = PrintReportFile(printFile, data.company + " " + data.program);
  }
}

}  // namespace

void TKXVR24SController::Run(const Variant& Params) {
  lastError_.clear();
  cancelRequested = false;
  Record(Params);

  TRunResult result;
  fs::path folder;
  try {
    // The folder first, so that even a run refused for its options leaves
    // its reason in run.json.
    const std::string jobNo = TextOfValue(Params[Params.LowBound()]);
    const bool refused = UpperAscii(jobNo) == "ERROR";
    folder = MakeJobFolder(jobNo, result);

    TReportRequest request = ReadRunArray(Params);
    request.jobNo = refused ? jobNo : result.job;

    const char* dbFile = std::getenv("QZ_ERP_DB");
    if (!dbFile || !*dbFile) throw EReportError("KXVR24S: QZ_ERP_DB names no company database");
    TDatabase db(dbFile, request.makeSlips);
    // A refused document type stops the run before anything is written.
    if (request.makeSlips) CheckSlipType(db.Handle(), request.docType, request.userId);

    // The layout first: a layout file with a mistake stops the run before the query.
    const TReportLayout layout = LoadReportLayout(kProgramId);
    Progress(0, "query");
    const bool wantData = WantsReportData(Params);
    // A PDF alone is drawn from the rows kept in a temporary file, in
    // bounded memory; the HTML page, the data file and the slips take all
    // rows at once.
    const bool streamed = !(request.outputKinds & kOutputHtml) && !wantData && !request.makeSlips;
    std::optional<TReportSpool> spool;
    TReportData whole;
    if (streamed) {
      spool.emplace(db.Handle(), request);
    } else {
      whole = LoadReportData(db.Handle(), request);
    }
    if (cancelRequested) throw EReportCancelled("KXVR24S: the report was cancelled");
    TReportData& data = streamed ? spool->Head() : whole;
    ApplyReportLayout(data, layout);
    result.rows = data.rows;

    Progress(40, "layout");
    TPartFiles parts;
    WriteParts(folder, request, data, streamed ? &*spool : nullptr, layout, parts, result);

    // The data themselves, for the layout designer and the web report site.
    if (wantData) WriteWhole(folder / kReportDataName, ReportDataToJson(data, MainTableOf(Params)));

    if (request.makeSlips) {
      Progress(80, "slips");
      result.slips = WriteSlips(db.Handle(), data, request, FormatDateTime("yyyymmdd", Now()));
    }

    PlaceOutputs(folder, request, data, result);
    WriteRunJson(folder, result);
    Progress(100, "done");
  } catch (const std::exception& e) {
    result.error = e.what();
    if (!folder.empty()) {
      try {
        WriteRunJson(folder, result);
      } catch (const std::exception&) {
        // The run's own error is the one to tell.
      }
    }
    Fail(e.what());
  }
}

}  // namespace qz
