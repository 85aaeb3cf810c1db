/*
 * Implements the dispatch object that keeps condition schemes, takes job requests, records the
 * ends of jobs and answers a user's rights, all held in a shared TJobStore. The constructor
 * registers each call by name. Each call checks its Variant arguments with the helpers in the
 * unnamed namespace, then checks the acting user and the rights table, then calls the store. The
 * object keeps some state between calls: LoadTable's user and program pick the rows that
 * SchemesPacket and TryWriteResult produce, and lastError_ feeds ErrorDescript. Failures come back
 * in three ways: the scheme calls return the error text as their result, Request and Request1
 * return "ERROR", and the other calls raise EOleError.
 */
#include "jobserver/dmprinttally.h"

#include <cctype>
#include <cstring>
#include <iterator>

#include "jobserver/jobworker.h"
#include "jobserver/outbox.h"
#include "jobserver/reporttokens.h"
#include "jobserver/runreport.h"
#include "jobserver/varjson.h"
#include "platform/net/datapacket.h"
#include "platform/sys/codepage.h"
#include "platform/sys/datetime.h"
#include "platform/sys/textutil.h"

namespace qz {

namespace {

// A caller's argument that does not have the expected shape.
class EBadArgument : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A call the session's user may not make.
class EAccessDenied : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The result of Request and Request1 when they fail; the reason is kept in lastError_ for
// ErrorDescript.
const char* const kError = "ERROR";

// The fields of the schemes' provider.
const char* const kSchemeFields[] = {"NCONDITION",  "CREATOR",    "PROGRAMME",
                                     "CREATE_DATE", "SCONDITION", "VCONDITION"};
// Keeps the field list and the texts that ForEachScheme hands over for each row the same length,
// so the loops over kTexts and the field names stay in step.
static_assert(std::size(kSchemeFields) == TJobStore::kSchemeTexts);

// An empty or null Variant becomes an empty string, so callers treat a missing text and a blank
// one alike. Arrays and dispatch objects are refused, and any other kind is converted by
// VariantToUtf8.
std::string Text(const Variant& v, const std::string& what) {
  if (v.IsEmpty() || v.IsNull()) return {};
  if (v.IsArray() || v.Kind() == VarKind::Dispatch) throw EBadArgument(what + " is not a text");
  return VariantToUtf8(v);
}

// The elements of a one-dimensional array from its lower bound, at least
// `needed` of them.
std::vector<Variant> Elements(const Variant& v, size_t needed, const std::string& what) {
  // Returns a copy of the elements. A `needed` of 0 only checks the shape. The lower bound is not
  // checked here; SubmitJob checks it separately.
  if (!v.IsArray() || v.DimCount() != 1) throw EBadArgument(what + " is not a one-dimensional array");
  const std::vector<Variant>& items = v.Array().Elements();
  if (items.size() < needed)
    throw EBadArgument(what + " has " + std::to_string(items.size()) + " elements, " +
                       std::to_string(needed) + " are needed");
  return items;
}

// Raises EOleError, not EBadArgument. The calls that use it run it before their try block, so a
// short argument list is always raised, even by the scheme calls that otherwise answer errors as
// text, and it leaves lastError_ untouched.
void NeedArgs(const std::vector<DispArg>& args, size_t n, const char* call) {
  if (args.size() < n)
    throw EOleError(std::string(call) + " takes " + std::to_string(n) + " arguments, " +
                    std::to_string(args.size()) + " given");
}

// All three parts must be non-empty: a key such as ["A", "", ""] is refused.
TSchemeKey SchemeKey(const Variant& v, const std::string& what) {
  std::vector<Variant> e = Elements(v, 3, what);
  TSchemeKey key{Text(e[0], "the scheme name"), Text(e[1], "the user id"), Text(e[2], "the program id")};
  if (key.name.empty() || key.creator.empty() || key.programme.empty())
    throw EBadArgument(what + " needs a scheme name, a user id and a program id");
  return key;
}

// The digit check runs before std::stoi, so a sign, a space or a letter makes the text fail here
// rather than making stoi throw. IsValidDate then judges the year, month and day parts.
bool IsYmd(const std::string& s) {
  if (s.size() != 8) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return IsValidDate(std::stoi(s.substr(0, 4)), std::stoi(s.substr(4, 2)), std::stoi(s.substr(6, 2)));
}

// The text form of every time this object hands to the store.
std::string Stamp(TDateTime t) {
  return FormatDateTime("yyyy-mm-dd hh:nn:ss", t);
}

// Every text result goes back to the caller as a wide string.
Variant Wide(const std::string& utf8) {
  return Variant(Utf8ToWide(utf8));
}

// Every job, or only those of one user.
Variant JobsPacket(TJobStore& store, const std::string& user) {
  // The order of the field names must match the order of the values pushed for each row below. An
  // empty `user` means no filter. Mode, progress, keep and periodic keep their Variant kinds,
  // while the outputs are joined into one text by JoinJobOutputs.
  TDataPacket packet;
  packet.fieldNames = {"JOB_NO",  "KIND",     "PROGRAMME", "CREATOR",    "MODE",     "RUN_TIME",
                       "STATUS",  "PROGRESS", "STAGE",     "START_TIME", "END_TIME", "ERROR_TEXT",
                       "MESSAGE", "OUTPUTS",  "KEEP",      "PERIODIC"};
  for (const TJobRecord& j : store.Jobs()) {
    if (!user.empty() && j.creator != user) continue;
    packet.rows.push_back({Wide(j.jobNo), Wide(j.kind), Wide(j.programme), Wide(j.creator), Variant(j.mode),
                           Wide(j.runTime), Wide(j.status), Variant(j.progress), Wide(j.stage),
                           Wide(j.startTime), Wide(j.endTime), Wide(j.errorText), Wide(j.message),
                           Wide(JoinJobOutputs(j.outputs)), Variant(j.keep), Variant(j.periodic)});
  }
  return MakeDataPacket(std::move(packet));
}

}  // namespace

// The lambdas capture `this`, so each registered method acts on this object's state. ErrorDescript
// and SQLType are also answered by TryQuickCall, so the two answers must be kept identical.
TdmPrintTally::TdmPrintTally(std::shared_ptr<TJobStore> store, std::shared_ptr<TJobWorker> worker,
                             std::string sessionUser)
    : TAutoObject("dmPrintTally"),
      store_(std::move(store)),
      worker_(std::move(worker)),
      sessionUser_(std::move(sessionUser)) {
  AddMethod("LoadTable", [this](auto& a) { return LoadTable(a); });
  AddMethod(kGetRecordsMethod, [this](auto& a) { return GetRecords(a); });
  AddMethod("InsertConTable", [this](auto& a) { return InsertConTable(a); });
  AddMethod("DeleteConTable", [this](auto& a) { return DeleteConTable(a); });
  AddMethod("ChangeConName", [this](auto& a) { return ChangeConName(a); });
  AddMethod("Request", [this](auto& a) { return Request(a); });
  AddMethod("Request1", [this](auto& a) { return Request1(a); });
  AddMethod("UpdateStatus1", [this](auto& a) { return UpdateStatus1(a); });
  AddMethod("GetPower", [this](auto& a) { return GetPower(a); });
  AddMethod("RunDueJobs", [this](auto& a) { return RunDueJobs(a); });
  AddMethod("ErrorDescript", [this](auto&) { return Wide(lastError_); });
  AddMethod("SQLType", [](auto&) { return Variant(kSqlTypeSqlite); });
  AddJobControls();
  // [job number, user id] -> the token of the web report address.
  AddMethod("ReportToken", [this](auto& a) {
    // A wrong argument count is raised before the try block and does not set lastError_. Any later
    // failure is both kept for ErrorDescript and raised.
    NeedArgs(a, 2, "ReportToken");
    try {
      return Wide(IssueReportToken(*store_, sessionUser_, Text(a[0].Get(), "the job number"),
                                   Text(a[1].Get(), "the user id")));
    } catch (const std::exception& e) {
      lastError_ = e.what();
      throw EOleError(e.what());
    }
  });
}

// An empty session user marks the in-process server, which may act for any user. Otherwise the
// names must match exactly, byte for byte.
void TdmPrintTally::CheckActingUser(const std::string& named) const {
  if (!sessionUser_.empty() && named != sessionUser_)
    throw EAccessDenied("Access denied: this session belongs to user " + sessionUser_ + ", not to " + named);
}

// `fields` is a comma list and `field` counts from 1. For "Y,N,Y": field 3 moves begin to 2 and
// then to 4, and the rest, "Y", grants the right. Field 2 stops at 2, and "N" refuses it. A list
// with fewer items leaves begin at npos and refuses. Only an exact "Y" grants.
void TdmPrintTally::CheckRight(const std::string& user, const std::string& programme, int field) const {
  const std::string fields = store_->Rights(user, programme).fields;
  size_t begin = 0;
  for (int i = 1; i < field && begin != std::string::npos; ++i) {
    begin = fields.find(',', begin);
    if (begin != std::string::npos) ++begin;
  }
  // When no comma follows, the length is npos - begin, which compare clamps to the end of the
  // text.
  if (begin != std::string::npos && fields.compare(begin, fields.find(',', begin) - begin, "Y") == 0) return;
  throw EAccessDenied("Access denied: user " + user + " may not " +
                      (field == kJobRight ? "hand in jobs" : "keep condition schemes") + " of program " +
                      programme);
}

// The selection is taken only after CheckActingUser passes, and loaded_ is set last. Failures are
// raised without being recorded in lastError_.
Variant TdmPrintTally::LoadTable(std::vector<DispArg>& args) {
  NeedArgs(args, 1, "LoadTable");
  try {
    std::vector<Variant> e = Elements(args[0].Get(), 2, "LoadTable's argument");
    std::string user = Text(e[0], "the user id");
    CheckActingUser(user);
    loadedUser_ = user;
    loadedProgramme_ = Text(e[1], "the program id");
    loaded_ = true;
  } catch (const std::runtime_error& e) {
    throw EOleError(e.what());
  }
  return {};
}

// Three providers are known: jobs, the outbox of the session's user, and the schemes. Any other
// name is raised as not found.
Variant TdmPrintTally::GetRecords(std::vector<DispArg>& args) {
  NeedArgs(args, 1, kGetRecordsMethod);
  const std::string provider = VariantToUtf8(args[0].Get());
  // An administrator sees everyone's jobs.
  if (SameText(provider, kJobsProvider))
    return JobsPacket(*store_, store_->Settings().Administrator(sessionUser_) ? std::string() : sessionUser_);
  if (SameText(provider, kOutboxProvider)) return OutboxPacket(OutboxOf(*store_, sessionUser_));
  if (!SameText(provider, kConSaveProvider)) throw EOleError("Provider not found: " + provider);
  return MakeDataPacket(SchemesPacket());
}

// Only the schemes' provider is served here. Returning false leaves every other provider to its
// usual path.
bool TdmPrintTally::TryReadPacket(const std::string& providerName, TDataPacket& packet) {
  if (!SameText(providerName, kConSaveProvider)) return false;
  packet = SchemesPacket();
  return true;
}

// Handles only a method call of GetRecords for the schemes' provider, and writes the same [field
// names, rows] shape that SchemesPacket builds, without building the packet first.
bool TdmPrintTally::TryWriteResult(const std::string& name, InvokeKind kind, std::vector<DispArg>& args,
                                   TReplyFrameWriter& out) {
  if (kind != InvokeKind::Method || !SameText(name, kGetRecordsMethod) || args.empty() ||
      !SameText(VariantToUtf8(args[0].Get()), kConSaveProvider))
    return false;
  // The packet GetRecords makes, written as the rows are read: [field
  // names, rows], every value a wide text.
  constexpr size_t kTexts = TJobStore::kSchemeTexts;
  out.Array(2, 0);
  out.Array(kTexts, 1);
  for (const char* field : kSchemeFields) out.Text(AnsiToWide(field));
  // The number of rows is not known until the read ends, so EndArray completes the array begun
  // here with `count`.
  const size_t rows = out.BeginArray(1);
  size_t count = 0;
  if (loaded_) {
    // A text equal to the one above it (the user, the program, mostly the
    // date and the property list) is the same bytes again.
    std::string above[kTexts];
    size_t from[kTexts] = {}, to[kTexts] = {};
    store_->ForEachScheme(loadedUser_, loadedProgramme_, [&](const std::string_view* texts) {
      out.Array(kTexts, 2);
      for (size_t i = 0; i < kTexts; ++i) {
        // The `count > 0` guard matters because `above` starts as empty strings. Without it, an
        // empty text in the first row would repeat the zero range held in from and to.
        if (count > 0 && texts[i] == above[i]) {
          out.Repeat(from[i], to[i]);
          continue;
        }
        // from and to change only when a text is really written, so they always mark the last
        // written copy of that column's text.
        from[i] = out.Size();
        out.Utf8Text(texts[i]);
        to[i] = out.Size();
        // A text of the same length (the numbered names of a list) goes
        // over the last one in place.
        if (above[i].size() == texts[i].size())
          std::memcpy(above[i].data(), texts[i].data(), texts[i].size());
        else
          above[i].assign(texts[i]);
      }
      ++count;
    });
  }
  out.EndArray(rows, count);
  return true;
}

// The caller gets the packet whether or not rows were added; with no LoadTable yet it has only the
// field names.
TDataPacket TdmPrintTally::SchemesPacket() {
  TDataPacketWriter packet(std::vector<std::string>(std::begin(kSchemeFields), std::end(kSchemeFields)));
  // Until LoadTable has chosen a user and a program, the provider has no rows.
  if (loaded_) {
    // The values are made straight from the read. One user's schemes of one
    // program share their user and program and mostly their creation date
    // and property list: a text equal to the one above it shares that one's
    // characters, neither converted nor copied again.
    constexpr size_t kTexts = TJobStore::kSchemeTexts;
    std::string above[kTexts];
    Variant* prior = nullptr;
    // `prior` points to the row AddRow stored last, and is null for the first row, which plays the
    // role that `count > 0` plays in TryWriteResult.
    store_->ForEachScheme(loadedUser_, loadedProgramme_, [&](const std::string_view* texts) {
      std::vector<Variant> row;
      row.reserve(kTexts);
      for (size_t i = 0; i < kTexts; ++i) {
        if (prior && texts[i] == above[i]) {
          row.push_back(prior[i].Share());
          continue;
        }
        row.emplace_back(Utf8ToWide(texts[i]));
        // Kept for the next row; a text of the same length (the numbered
        // names of a list) goes over the last one in place.
        if (above[i].size() == texts[i].size())
          std::memcpy(above[i].data(), texts[i].data(), texts[i].size());
        else
          above[i].assign(texts[i]);
      }
      prior = packet.AddRow(std::move(row));
    });
  }
  return packet.Take();
}

// The argument is [name, user id, creation date, program id, property list, value text, replace],
// an order that differs from kSchemeFields. Shape is checked first, then the user and the right,
// then the date, so an unauthorised call is refused before its date is judged. Every failure is
// answered as text and leaves lastError_ unchanged.
Variant TdmPrintTally::InsertConTable(std::vector<DispArg>& args) {
  NeedArgs(args, 1, "InsertConTable");
  try {
    std::vector<Variant> e = Elements(args[0].Get(), 7, "the scheme");
    TConScheme s;
    s.name = Text(e[0], "the scheme name");
    s.creator = Text(e[1], "the user id");
    s.createDate = Text(e[2], "the creation date");
    s.programme = Text(e[3], "the program id");
    s.sCondition = Text(e[4], "the property list");
    s.vCondition = Text(e[5], "the value text");
    bool replace = false;
    try {
      replace = e[6].AsBool();
    } catch (const EVariantError&) {
      throw EBadArgument("the replace flag is not a Boolean");
    }
    if (s.name.empty() || s.creator.empty() || s.programme.empty())
      throw EBadArgument("the scheme needs a name, a user id and a program id");
    CheckActingUser(s.creator);
    CheckRight(s.creator, s.programme, kSchemeRight);
    // A missing creation date becomes today's, in the same yyyymmdd form that IsYmd then checks.
    if (s.createDate.empty()) s.createDate = FormatDateTime("yyyymmdd", Date());
    if (!IsYmd(s.createDate))
      throw EBadArgument("the creation date " + s.createDate + " is not a yyyymmdd date");
    return Wide(store_->InsertScheme(s, replace));
  } catch (const std::exception& e) {
    return Wide(e.what());
  }
}

Variant TdmPrintTally::DeleteConTable(std::vector<DispArg>& args) {
  NeedArgs(args, 1, "DeleteConTable");
  try {
    TSchemeKey key = SchemeKey(args[0].Get(), "the scheme key");
    CheckActingUser(key.creator);
    CheckRight(key.creator, key.programme, kSchemeRight);
    return Wide(store_->DeleteScheme(key));
  } catch (const std::exception& e) {
    return Wide(e.what());
  }
}

// Both keys are checked, so moving a scheme to another user or program needs the right there too.
// With a session user, both keys must name that user.
Variant TdmPrintTally::ChangeConName(std::vector<DispArg>& args) {
  NeedArgs(args, 2, "ChangeConName");
  try {
    TSchemeKey from = SchemeKey(args[0].Get(), "the old scheme key");
    TSchemeKey to = SchemeKey(args[1].Get(), "the new scheme key");
    for (const TSchemeKey* k : {&from, &to}) {
      CheckActingUser(k->creator);
      CheckRight(k->creator, k->programme, kSchemeRight);
    }
    return Wide(store_->RenameScheme(from, to));
  } catch (const std::exception& e) {
    return Wide(e.what());
  }
}

// The request is a 0-based array: [environment of at least 9, option captions, option values,
// optional schedule]. lastError_ is cleared first, so ErrorDescript is empty after a success. Any
// failure, even in the request key, answers "ERROR".
Variant TdmPrintTally::SubmitJob(const Variant& params, const std::string& kind, const std::string& computer,
                                 const std::vector<DispArg>& args, size_t keyIndex) {
  lastError_.clear();
  try {
    const std::string requestKey =
        args.size() > keyIndex ? Text(args[keyIndex].Get(), "the request key") : "";
    std::vector<Variant> top = Elements(params, 3, "the request");
    if (params.LowBound() != 0) throw EBadArgument("the request does not start at element 0");
    // The environment is 1-based: element i stands at position i - 1.
    std::vector<Variant> env = Elements(top[0], 9, "the environment (request element 0)");
    // The options are only checked for shape; their contents travel in the params JSON.
    Elements(top[1], 0, "the option captions (request element 1)");
    Elements(top[2], 0, "the option values (request element 2)");

    TJobRecord job;
    job.kind = kind;
    job.computer = computer;
    job.programme = Text(env[0], "the program id (environment element 1)");
    job.company = Text(env[3], "the company id (environment element 4)");
    job.creator = Text(env[4], "the user id (environment element 5)");
    job.dbName = Text(env[5], "the database name (environment element 6)");
    if (job.programme.empty()) throw EBadArgument("the program id (environment element 1) is empty");
    if (job.creator.empty()) throw EBadArgument("the user id (environment element 5) is empty");
    CheckActingUser(job.creator);
    CheckRight(job.creator, job.programme, kJobRight);

    // The tenth environment element is optional. When given, it must be a number from 0 to 2: for
    // example, 3 or a text that AsInt cannot read is refused.
    if (env.size() >= 10 && !env[9].IsEmpty() && !env[9].IsNull()) {
      bool ok = !env[9].IsArray() && env[9].Kind() != VarKind::Dispatch;
      if (ok) {
        try {
          job.mode = env[9].AsInt();
        } catch (const EVariantError&) {
          ok = false;
        }
      }
      if (!ok || job.mode < 0 || job.mode > 2)
        throw EBadArgument("the generation mode (environment element 10) must be 0, 1 or 2");
    }
    TDateTime runTime = Now();
    // The run time may be a date or a double; when it is absent the job runs now.
    if (env.size() >= 11 && !env[10].IsEmpty() && !env[10].IsNull()) {
      if (env[10].Kind() != VarKind::Date && env[10].Kind() != VarKind::Double)
        throw EBadArgument("the run time (environment element 11) is not a date-time");
      runTime = env[10].AsDate();
    }
    job.runTime = Stamp(runTime);

    // A schedule is taken only when a fourth element is an array. A first element of "Y" marks the
    // job periodic, and the whole record is kept as JSON.
    if (top.size() >= 4 && top[3].IsArray()) {
      std::vector<Variant> schedule = Elements(top[3], 1, "the schedule record (request element 3)");
      job.periodic = Text(schedule[0], "the schedule flag") == "Y";
      job.schedule = VariantToJson(top[3]);
    }
    // A Request1 job starts as RUNNING whatever its mode. A Request with mode 2 is SCHEDULED, and
    // any other mode is QUEUED.
    job.status = kind == "Request1" ? "RUNNING" : job.mode == 2 ? "SCHEDULED" : "QUEUED";
    job.created = job.statusTime = Stamp(Now());
    job.params = VariantToJson(params);
    job.requestKey = requestKey;
    const std::string jobNo = store_->AddJob(job);
    // The worker is woken only after AddJob, so it can find the new job.
    if (worker_) worker_->Wake();
    return Wide(jobNo);
  } catch (const std::exception& e) {
    lastError_ = e.what();
    return Wide(kError);
  }
}

Variant TdmPrintTally::Request(std::vector<DispArg>& args) {
  if (args.empty()) {
    lastError_ = "Request takes the request parameters";
    return Wide(kError);
  }
  // The optional request key is the second argument.
  return SubmitJob(args[0].Get(), "Request", {}, args, 1);
}

Variant TdmPrintTally::Request1(std::vector<DispArg>& args) {
  if (args.size() < 2) {
    lastError_ = "Request1 takes the request parameters and the computer name";
    return Wide(kError);
  }
  std::string computer;
  try {
    computer = Text(args[1].Get(), "the computer name");
  } catch (const std::exception& e) {
    lastError_ = e.what();
    return Wide(kError);
  }
  // For Request1 the computer name is the second argument and the optional request key is the
  // third.
  return SubmitJob(args[0].Get(), "Request1", computer, args, 2);
}

namespace {

// Records the end of a direct run (Request1) still running, with the
// outputs its run.json lists; false for any other job.
bool EndDirectRun(TJobStore& store, const TJobRecord& job, const std::string& message, bool failed,
                  const std::string& when) {
  if (job.kind != "Request1" || job.status != kJobRunning) return false;
  // The library ran in the client's process and wrote its run.json into the
  // job's folder: the files it made are the run's outputs, also when a
  // later step failed.
  TRunReport report = ReadRunReport(TJobWorker::ReportDir() + job.jobNo + "/", job.jobNo);
  // A failed call takes the caller's message as the error, falling back to the report's error and
  // then to a fixed text. A run the caller reports as fine still ends FAILED when run.json records
  // an error. The message stored is the error when there is one.
  std::string error = failed ? message : report.error;
  if (failed && error.empty()) error = report.error.empty() ? "the run failed" : report.error;
  return store.FinishJob(job.jobNo, "", error.empty() ? kJobFinished : kJobFailed, error, report.outputs,
                         when, error.empty() ? message : error);
}

}  // namespace

// The arguments are [job number, message, time, optional failure flag]. Another user's job is
// refused before the job's absence is reported. A direct run is ended through its run report, and
// any other job gets a plain status update. Errors are kept and raised.
Variant TdmPrintTally::UpdateStatus1(std::vector<DispArg>& args) {
  NeedArgs(args, 3, "UpdateStatus1");
  try {
    const std::string jobNo = Text(args[0].Get(), "the job number");
    const std::string message = Text(args[1].Get(), "the message");
    const Variant& when = args[2].Get();
    // Any time that is not a date or a double, an empty one included, means now.
    TDateTime t = (when.Kind() == VarKind::Date || when.Kind() == VarKind::Double) ? when.AsDate() : Now();
    // An optional fourth argument, true when the run failed: the message
    // is then its reason.
    bool failed = false;
    if (args.size() > 3 && !args[3].Get().IsEmpty() && !args[3].Get().IsNull()) {
      if (args[3].Get().Kind() != VarKind::Boolean) throw EBadArgument("the failure flag is not a Boolean");
      failed = args[3].Get().AsBool();
    }
    std::optional<TJobRecord> job = store_->FindJob(jobNo);
    if (job && !sessionUser_.empty() && job->creator != sessionUser_)
      throw EAccessDenied("Access denied: job " + jobNo + " belongs to another user");
    if (!job) throw EBadArgument("job " + jobNo + " not found");
    if (!EndDirectRun(*store_, *job, message, failed, Stamp(t)) &&
        !store_->UpdateJobStatus(jobNo, failed ? kJobFailed : kJobFinished, message, Stamp(t)))
      throw EBadArgument("job " + jobNo + " not found");
  } catch (const std::exception& e) {
    lastError_ = e.what();
    throw EOleError(e.what());
  }
  return {};
}

Variant TdmPrintTally::PowerAnswer(const std::string& user,
                                   const std::shared_ptr<const TPowerRecord>& rights) {
  // The answer is rebuilt only when the store hands over a different entry object or the user
  // changes. Pointers are compared, so equal contents in a new entry still rebuild it.
  if (rights != powerRights_ || user != powerUser_) {
    const TPowerRecord& r = *rights;
    // The limits travel as a counted array: element 0 holds the count.
    VarArray limits(0, static_cast<int>(r.limitItems.size()));
    // With limit items {"a", "b"}, the array holds [2, "a", "b"].
    limits[0] = Variant(static_cast<int>(r.limitItems.size()));
    for (size_t i = 0; i < r.limitItems.size(); ++i) limits[static_cast<int>(i) + 1] = Wide(r.limitItems[i]);
    powerAnswer_ = VarArrayOf({Wide(user), Wide(r.fields), Wide(r.textA), Wide(r.textB), Wide(r.limitPrefix),
                               Variant::FromArray(std::move(limits))});
    powerRights_ = rights;
    powerUser_ = user;
  }
  return powerAnswer_;
}

// The database name in element 0 is not used.
Variant TdmPrintTally::GetPower(std::vector<DispArg>& args) {
  NeedArgs(args, 1, "GetPower");
  try {
    // [database name, user id, program id, ""]
    std::vector<Variant> e = Elements(args[0].Get(), 3, "GetPower's argument");
    const std::string user = Text(e[1], "the user id");
    const std::string programme = Text(e[2], "the program id");
    CheckActingUser(user);
    return PowerAnswer(user, store_->RightsEntry(user, programme));
  } catch (const std::exception& e) {
    lastError_ = e.what();
    throw EOleError(e.what());
  }
}

// A PropertyPut is never taken here. GetPower follows GetPower's own checks but answers false at
// any doubt, so the usual path raises the error and records it. A null CachedRights, meaning
// nothing cached, also falls back.
bool TdmPrintTally::TryQuickCall(const std::string& name, InvokeKind kind, std::vector<DispArg>& args,
                                 Variant& result) {
  if (kind == InvokeKind::PropertyPut) return false;
  if (SameText(name, "ErrorDescript")) {
    result = Wide(lastError_);
    return true;
  }
  if (SameText(name, "SQLType")) {
    result = Variant(kSqlTypeSqlite);
    return true;
  }
  if (!SameText(name, "GetPower") || args.empty()) return false;
  // Only a well-formed call of the session's own user: every refusal and
  // its error text stay with the usual path.
  const Variant& arg = args[0].Get();
  if (!arg.IsArray() || arg.DimCount() != 1) return false;
  const std::vector<Variant>& e = arg.Array().Elements();
  if (e.size() < 3) return false;
  std::string user, programme;
  try {
    user = Text(e[1], "the user id");
    programme = Text(e[2], "the program id");
  } catch (const std::exception&) {
    return false;
  }
  // Another user's call is not refused here; GetPower refuses it with its usual text.
  if (!sessionUser_.empty() && user != sessionUser_) return false;
  std::shared_ptr<const TPowerRecord> rights = store_->CachedRights(user, programme);
  if (!rights) return false;
  result = PowerAnswer(user, rights);
  return true;
}

Variant TdmPrintTally::RunDueJobs(std::vector<DispArg>&) {
  // Without a worker the call is refused before the try block, so lastError_ is not set.
  if (!worker_) throw EOleError("this job server runs no jobs");
  try {
    // A client of the daemon only wakes the worker and learns how many jobs
    // are due: a call that waited for the runs would hold one of the
    // daemon's few call threads as long as they take.
    if (!sessionUser_.empty()) {
      worker_->Wake();
      return Variant(worker_->CountDue(Now()));
    }
    // Without a session user, the due jobs are run on this call and the number that ran is
    // answered.
    return Variant(worker_->RunDueJobs(Now()));
  } catch (const std::exception& e) {
    lastError_ = e.what();
    throw EOleError(e.what());
  }
}

}  // namespace qz
