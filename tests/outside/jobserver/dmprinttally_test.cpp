// The job server object, called late-bound in process as the condition and
// option forms call it: schemes and their provider, requests and job
// numbers, job status, rights.
#include "jobserver/dmprinttally.h"

#include <gtest/gtest.h>

#include "jobserver/jobstore.h"
#include "jobserver_testutil.h"
#include "platform/net/datapacket.h"
#include "platform/net/wire.h"

namespace qz {
namespace {

using test::FixedNow;
using test::Utf8;

// Each test's SetUp opens the store on jobs.db in the environment's folder and wraps a
// TdmPrintTally on it. Every call goes by name through the Variant, as a form makes it.
class DmPrintTallyTest : public test::TFixedEnvironment {
 protected:
  void SetUp() override {
    TFixedEnvironment::SetUp();
    // The same store is held here so that tests can read jobs back with FindJob and check what the
    // late-bound calls wrote.
    store_ = std::make_shared<TJobStore>(dir_.File("jobs.db"));
    server_ = Variant(DispatchPtr(std::make_shared<TdmPrintTally>(store_)));
  }

  // The scheme calls take their arrays by reference, as the form passes them.
  Variant Call(const std::string& name, Variant arg) { return CallMethod(server_, name, {ByRef(arg)}); }
  // This two-array form serves ChangeConName, which takes the old key and the new key.
  Variant Call(const std::string& name, Variant a, Variant b) {
    return CallMethod(server_, name, {ByRef(a), ByRef(b)});
  }
  // Builds the seven-element array InsertConTable takes: name, user, the fixed date 20260315,
  // program, a fixed control list, the values and the replace flag. The test expects an empty
  // answer when the insert succeeds.
  std::string Insert(const std::u16string& name, const std::u16string& user, const std::u16string& prog,
                     const std::u16string& values, bool replace = false) {
    return Utf8(Call("InsertConTable", VarArrayOf({name, user, u"20260315", prog,
                                                   u"sp01.style;chkView.checked;", values, replace})));
  }
  // LoadTable picks whose schemes, and of which program, the provider then delivers. Field 0 of a
  // row is the scheme's name and field 5 its values.
  std::vector<std::vector<std::string>> Provider(const std::u16string& user, const std::u16string& prog) {
    Call("LoadTable", VarArrayOf({user, prog}));
    return Rows(ReadProvider(server_, kConSaveProvider));
  }
  // Flattens a packet into UTF-8 strings, row by row and field by field, so that whole rows
  // compare with EXPECT_EQ.
  static std::vector<std::vector<std::string>> Rows(const TDataPacket& p) {
    std::vector<std::vector<std::string>> rows;
    for (const auto& r : p.rows) {
      rows.emplace_back();
      for (const Variant& v : r) rows.back().push_back(Utf8(v));
    }
    return rows;
  }

  std::shared_ptr<TJobStore> store_;
  Variant server_;
};

// Walks one scheme through each call: insert, a refused duplicate, a replace, rename clashes, a
// rename to the same name, a real rename, then deleting twice.
TEST_F(DmPrintTallyTest, SchemeCallsRoundTripWithTheirErrorTexts) {
  const std::u16string plan = u"月报方案", other = u"季报";
  const std::string planUtf8 = WideToUtf8(plan);
  EXPECT_EQ(Insert(plan, u"ZHANGWEI", u"KXVR24",
                   u"sp_Range\x03"
                   u"A001\x03"
                   u"A009\r\n1\r\n"),
            "");
  // Without the replace flag an existing name is refused and left as it was.
  std::string dup = Insert(plan, u"ZHANGWEI", u"KXVR24", u"changed");
  // The refusal carries both the error text and the scheme's own name.
  EXPECT_NE(dup.find(WideToUtf8(u"方案名称已经存在")), std::string::npos) << dup;
  EXPECT_NE(dup.find(planUtf8), std::string::npos) << dup;
  // Field 5 still holds the first values, so the refused insert changed nothing.
  EXPECT_EQ(Provider(u"ZHANGWEI", u"KXVR24")[0][5], WideToUtf8(u"sp_Range\x03"
                                                               u"A001\x03"
                                                               u"A009\r\n1\r\n"));
  // With it the scheme is replaced.
  EXPECT_EQ(Insert(plan, u"ZHANGWEI", u"KXVR24", u"changed", true), "");
  EXPECT_EQ(Provider(u"ZHANGWEI", u"KXVR24")[0][5], "changed");

  // A second scheme, so that renaming the first onto it can clash.
  EXPECT_EQ(Insert(other, u"ZHANGWEI", u"KXVR24", u""), "");
  // The key is name, user and program; ChangeConName and DeleteConTable both take it.
  auto key = [](const std::u16string& name) { return VarArrayOf({name, u"ZHANGWEI", u"KXVR24"}); };
  std::string clash = Utf8(Call("ChangeConName", key(plan), key(other)));
  EXPECT_NE(clash.find(WideToUtf8(u"方案名称已经存在")), std::string::npos) << clash;
  // Renaming a scheme to its own name is not a clash.
  EXPECT_EQ(Utf8(Call("ChangeConName", key(plan), key(plan))), "");
  EXPECT_EQ(Utf8(Call("ChangeConName", key(plan), key(u"年报"))), "");
  // After the rename on the line above, the old name no longer exists.
  std::string gone = Utf8(Call("ChangeConName", key(plan), key(u"新")));
  EXPECT_NE(gone.find(WideToUtf8(u"方案不存在")), std::string::npos) << gone;

  // The test expects rows in name order rather than in the order they were inserted.
  auto rows = Provider(u"ZHANGWEI", u"KXVR24");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], WideToUtf8(u"季报"));
  EXPECT_EQ(rows[1][0], WideToUtf8(u"年报"));
  EXPECT_EQ(rows[1][5], "changed");  // the rename kept the scheme's contents

  EXPECT_EQ(Utf8(Call("DeleteConTable", key(u"年报"))), "");
  // A second delete of the same name reports that the scheme does not exist rather than succeeding
  // quietly.
  std::string missing = Utf8(Call("DeleteConTable", key(u"年报")));
  EXPECT_NE(missing.find(WideToUtf8(u"方案不存在")), std::string::npos) << missing;
  EXPECT_EQ(Provider(u"ZHANGWEI", u"KXVR24").size(), 1u);
}

// Covers the provider's filter on user and program, case-sensitive names, the full row layout and
// the field names.
TEST_F(DmPrintTallyTest, ProviderDeliversOnlyTheLoadedUsersSchemesOfTheLoadedProgram) {
  // Before LoadTable the provider answers an empty packet, not an error.
  EXPECT_TRUE(Rows(ReadProvider(server_, kConSaveProvider)).empty()) << "nothing before LoadTable";
  Insert(u"b", u"ZHANGWEI", u"KXVR24", u"2");
  Insert(u"a", u"ZHANGWEI", u"KXVR24", u"1");
  // A name that differs only in case becomes a scheme of its own.
  Insert(u"A", u"ZHANGWEI", u"KXVR24", u"case counts");
  Insert(u"a", u"LIXIA", u"KXVR24", u"other user");
  Insert(u"a", u"ZHANGWEI", u"INVR05", u"other program");

  // Of the five inserts, only three match both ZHANGWEI and KXVR24.
  auto rows = Provider(u"ZHANGWEI", u"KXVR24");
  ASSERT_EQ(rows.size(), 3u);
  const std::vector<std::string> first = {
      "A", "ZHANGWEI", "KXVR24", "20260315", "sp01.style;chkView.checked;", "case counts"};
  // "A" comes before "a", so upper case sorts first in the order the provider uses.
  EXPECT_EQ(rows[0], first);
  EXPECT_EQ(rows[1][0], "a");
  EXPECT_EQ(rows[1][5], "1");
  EXPECT_EQ(rows[2][0], "b");
  TDataPacket p = ReadProvider(server_, kConSaveProvider);
  EXPECT_EQ(p.fieldNames, (std::vector<std::string>{"NCONDITION", "CREATOR", "PROGRAMME", "CREATE_DATE",
                                                    "SCONDITION", "VCONDITION"}));
  // An unknown provider name raises EOleError instead of answering an empty packet.
  EXPECT_THROW(ReadProvider(server_, "pvdOther"), EOleError);
}

// A form in this process takes the schemes' rows as they are; a client over
// a connection gets the late-bound call's packet. The two agree value for
// value (texts shared between rows included), and a provider answered only
// late-bound (the job list) still answers a form in this process.
TEST_F(DmPrintTallyTest, RowsTakenInProcessEqualTheLateBoundPacket) {
  const std::u16string values =
      u"sp_Range\x03"
      u"甲001\x03"
      u"乙009\r\n";
  // Two schemes share one text, so that the packet's handling of repeated texts is exercised.
  Insert(u"月报方案", u"ZHANGWEI", u"KXVR24", values);
  Insert(u"季报", u"ZHANGWEI", u"KXVR24", values);
  Insert(u"年报", u"ZHANGWEI", u"KXVR24", u"其他");
  Call("LoadTable", VarArrayOf({u"ZHANGWEI", u"KXVR24"}));
  // Read in process. The late-bound read on the next line goes through kGetRecordsMethod and is
  // parsed back from its packet.
  const TDataPacket direct = ReadProvider(server_, kConSaveProvider);
  const TDataPacket late =
      ParseDataPacket(CallMethod(server_, kGetRecordsMethod, {Variant(std::string(kConSaveProvider))}));
  EXPECT_EQ(direct.fieldNames, late.fieldNames);
  ASSERT_EQ(direct.rows.size(), 3u);
  ASSERT_EQ(late.rows.size(), direct.rows.size());
  for (size_t r = 0; r < direct.rows.size(); ++r)
    for (size_t f = 0; f < direct.fieldNames.size(); ++f) {
      // Every field read in process is an OleStr and must equal its late-bound value exactly.
      EXPECT_EQ(direct.rows[r][f].Kind(), VarKind::OleStr) << r << "," << f;
      EXPECT_TRUE(direct.rows[r][f] == late.rows[r][f]) << r << "," << f;
    }
  EXPECT_EQ(Utf8(direct.rows[0][0]), WideToUtf8(u"季报"));
  // Row 1 is the scheme inserted third, so the rows follow their names and not the order of
  // insertion.
  EXPECT_EQ(Utf8(direct.rows[1][5]), WideToUtf8(u"其他"));
  EXPECT_EQ(Utf8(direct.rows[2][5]), WideToUtf8(values));
  // The jobs provider still gives its field names to an in-process read, with JOB_NO first.
  EXPECT_EQ(ReadProvider(server_, kJobsProvider).fieldNames.front(), "JOB_NO");
}

// Over a connection the schemes' packet is written into the reply as the
// rows are read: the same bytes as the late-bound call's packet encoded,
// refused under the same limits.
TEST_F(DmPrintTallyTest, ReplyWrittenAsRowsAreReadEqualsTheEncodedPacket) {
  // The concrete object behind server_ is needed to call TryWriteResult and Invoke directly. A
  // dynamic_cast to a reference throws std::bad_cast if the dispatch is of another type.
  auto& object = dynamic_cast<TdmPrintTally&>(*server_.AsDispatch());
  // Held as a Variant so that the argument can be passed either by value or by reference.
  Variant provider = std::string(kConSaveProvider);
  // The frame the object writes, or the error it raises; and the frame of
  // the late-bound call's result.
  auto written = [&](const WireLimits& limits, bool byRef) {
    // Both lambdas build the same argument list and hand it to Finish or EncodeReplyFrame, so the
    // two frames differ only in how they were produced.
    std::vector<DispArg> args = {byRef ? ByRef(provider) : ByVal(provider)};
    try {
      TReplyFrameWriter out(limits);
      // For the schemes' provider the object must take this call itself.
      EXPECT_TRUE(object.TryWriteResult("as_getrecords", InvokeKind::Method, args, out));
      return out.Finish(args);
    } catch (const EProtocolError& e) {
      // A refusal becomes a string, so that refused cases also compare by their message.
      return std::string("refused: ") + e.what();
    }
  };
  auto encoded = [&](const WireLimits& limits, bool byRef) {
    std::vector<DispArg> args = {byRef ? ByRef(provider) : ByVal(provider)};
    try {
      return EncodeReplyFrame(object.Invoke(kGetRecordsMethod, InvokeKind::Method, args), args, limits);
    } catch (const EProtocolError& e) {
      return std::string("refused: ") + e.what();
    }
  };
  const WireLimits limits;
  // Before LoadTable both paths give the same bytes for an empty packet.
  EXPECT_EQ(written(limits, false), encoded(limits, false)) << "no rows before LoadTable";

  // Chinese texts, empty ones, texts equal to the one above and texts longer
  // than a record usually is.
  const std::u16string long1(300, u'甲'), long2 = std::u16string(700, u'x') + u"乙";
  Insert(u"月报方案", u"ZHANGWEI", u"KXVR24", long1);
  Insert(u"季报", u"ZHANGWEI", u"KXVR24", long1);
  Insert(u"年报", u"ZHANGWEI", u"KXVR24", u"");
  Insert(u"a", u"ZHANGWEI", u"KXVR24", long2);
  Insert(u"b", u"ZHANGWEI", u"KXVR24", u"");
  Insert(u"c", u"ZHANGWEI", u"KXVR24", u"c");
  Insert(u"d", u"ZHANGWEI", u"KXVR24", u"d");
  Call("LoadTable", VarArrayOf({u"ZHANGWEI", u"KXVR24"}));
  // Kept so that the limits below can be set from its size.
  const std::string frame = written(limits, false);
  EXPECT_EQ(frame, encoded(limits, false));
  EXPECT_EQ(written(limits, true), encoded(limits, true)) << "the provider's name passed by reference";
  // Skips the frame header, decodes the reply and parses the packet, so the content is checked and
  // not just the agreement between the two paths.
  const TDataPacket packet =
      ParseDataPacket(DecodeReply(std::string_view(frame).substr(kFrameHeaderSize), limits).result);
  ASSERT_EQ(packet.rows.size(), 7u);
  // The ASCII names sort first, so "a" with long2 is row 0 and 月报方案 is last of seven.
  EXPECT_EQ(Utf8(packet.rows[6][0]), WideToUtf8(u"月报方案"));
  EXPECT_EQ(Utf8(packet.rows[0][5]), WideToUtf8(long2));

  // At the frame limit and just past it; fewer rows, a shorter text or less
  // nesting allowed.
  WireLimits tight[5] = {limits, limits, limits, limits, limits};
  // The limit is the body size, frame minus header. For a frame of N bytes with an H-byte header,
  // a limit of N−H passes and N−H−1 is refused.
  tight[0].maxFrame = uint32_t(frame.size() - kFrameHeaderSize);
  tight[1].maxFrame = tight[0].maxFrame - 1;
  // Six elements against seven rows: the array is refused.
  tight[2].maxArrayElements = 6;
  // For the text and depth limits only agreement between the two paths is checked, whichever way
  // they turn out.
  tight[3].maxTextBytes = 1000;
  tight[4].maxDepth = 2;
  for (size_t i = 0; i < std::size(tight); ++i)
    EXPECT_EQ(written(tight[i], false), encoded(tight[i], false)) << i;
  // At the exact limit the frame comes out byte for byte as before.
  EXPECT_EQ(written(tight[0], false), frame);
  EXPECT_EQ(written(tight[1], false), "refused: Frame too large to send");
  EXPECT_EQ(written(tight[2], false), "refused: Array too large to send");

  // Another provider, or a call it does not answer so, goes the usual way.
  std::vector<DispArg> jobs = {ByVal(Variant(std::string(kJobsProvider)))}, none;
  TReplyFrameWriter out(limits);
  // Here TryWriteResult answers false, so the call is left to the usual Invoke path. The same
  // holds on the next two lines for a call without arguments and for a call other than getrecords.
  EXPECT_FALSE(object.TryWriteResult(kGetRecordsMethod, InvokeKind::Method, jobs, out));
  EXPECT_FALSE(object.TryWriteResult(kGetRecordsMethod, InvokeKind::Method, none, out));
  EXPECT_FALSE(object.TryWriteResult("LoadTable", InvokeKind::Method, jobs, out));
}

// Each malformed call answers a non-empty error text instead of raising, and no scheme reaches the
// store.
TEST_F(DmPrintTallyTest, MalformedSchemeArgumentsGiveErrorTextsAndStoreNothing) {
  const struct {
    const char* what;
    Variant arg;
  } cases[] = {
      {"not an array", Variant(u"x")},
      {"too short", VarArrayOf({u"a", u"ZHANGWEI", u"20260315"})},
      {"empty name", VarArrayOf({u"", u"ZHANGWEI", u"20260315", u"KXVR24", u"", u"", false})},
      {"bad date", VarArrayOf({u"a", u"ZHANGWEI", u"2026-3-1", u"KXVR24", u"", u"", false})},
      {"flag not Boolean",
       VarArrayOf({u"a", u"ZHANGWEI", u"20260315", u"KXVR24", u"", u"", VarArrayOf({1})})},
  };
  // The cases fail in turn on the type, on the count (three of seven), on the empty name, on the
  // date form and on a flag that is not Boolean.
  for (const auto& c : cases) EXPECT_NE(Utf8(Call("InsertConTable", c.arg)), "") << c.what;
  // A key of two elements, missing the program.
  EXPECT_NE(Utf8(Call("DeleteConTable", VarArrayOf({u"a", u"ZHANGWEI"}))), "");
  // An integer where the old key's array belongs.
  EXPECT_NE(Utf8(Call("ChangeConName", Variant(1), VarArrayOf({u"a", u"ZHANGWEI", u"KXVR24"}))), "");
  EXPECT_TRUE(Provider(u"ZHANGWEI", u"KXVR24").empty());
}

// A KXVR24 request with an item range and the print date.
Variant MakeRequest(int mode, TDateTime runTime) {
  // Each caption pairs a caption text with its control name, and each value is the control's value
  // at the same index.
  VarArray captions(1, 2), values(1, 2);
  captions[1] = VarArrayOf({u"品号", u"sp01"});
  captions[2] = VarArrayOf({u"制表日期", u"edPrintDate"});
  values[1] = VarArrayOf({u"\x04", u"A001", u"A009"});
  values[2] = u"20260315";
  return test::MakeRequest(u"KXVR24", mode, runTime, 7, std::move(captions), std::move(values));
}

// Request answers a 14-character job number. The job record keeps kind, environment, mode, run
// time and the full parameters.
TEST_F(DmPrintTallyTest, RequestNumbersJobsAndStoresTheirParameters) {
  const TDateTime at = EncodeDate(2026, 3, 20) + EncodeTime(7, 5, 0, 0);
  std::string first = Utf8(CallMethod(server_, "Request", {MakeRequest(0, FixedNow())}));
  std::string second = Utf8(CallMethod(server_, "Request", {MakeRequest(2, at)}));
  ASSERT_EQ(first.size(), 14u) << first;
  // Both numbers start with the date of the request's day, even though the second job runs on the
  // 20th.
  EXPECT_EQ(first.substr(0, 8), "20260315");
  EXPECT_EQ(second.substr(0, 8), "20260315");
  // Numbers compared as text rise with each request.
  EXPECT_LT(first, second);
  EXPECT_EQ(Utf8(CallMethod(server_, "ErrorDescript")), "");

  auto job = store_->FindJob(second);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->kind, "Request");
  EXPECT_EQ(job->programme, "KXVR24");
  EXPECT_EQ(job->company, "QZ01");
  EXPECT_EQ(job->creator, "ZHANGWEI");
  EXPECT_EQ(job->dbName, "QZPHARM");
  // Mode 2 with a later run time is SCHEDULED, while mode 0 at the current time is QUEUED.
  EXPECT_EQ(job->mode, 2);
  EXPECT_EQ(job->runTime, "2026-03-20 07:05:00");
  EXPECT_EQ(job->status, "SCHEDULED");
  EXPECT_FALSE(job->periodic);
  EXPECT_EQ(store_->FindJob(first)->status, "QUEUED");
  // The parameters are kept whole and readable.
  for (const std::string& part :
       {std::string("{\"low\": 1, \"items\": [\"KXVR24\", 14, 2, \"QZ01\", \"ZHANGWEI\", \"QZPHARM\""),
        std::string("[\"") + WideToUtf8(u"制表日期") + "\", \"edPrintDate\"]",
        std::string("[\"\\u0004\", \"A001\", \"A009\"]"), std::string("{\"date\": \"2026-03-20 07:05:00\"}")})
    EXPECT_NE(job->params.find(part), std::string::npos) << part << "\nin " << job->params;
}

TEST_F(DmPrintTallyTest, PeriodicRequestKeepsItsSchedule) {
  Variant req = MakeRequest(2, FixedNow());
  // Redim adds elements 3 and 4: the schedule array and a further array.
  req.Array().Redim(4);
  req[3] = VarArrayOf({u"Y", u"07:05", VarArrayOf({1, VarArrayOf({u"1", 5})}), VarArrayOf({u"20260316", 0})});
  req[4] = VarArrayOf({0});
  std::string no = Utf8(CallMethod(server_, "Request", {req}));
  auto job = store_->FindJob(no);
  ASSERT_TRUE(job) << no;
  EXPECT_TRUE(job->periodic);
  // The schedule is stored as JSON in the same shape in which it was passed.
  EXPECT_EQ(job->schedule, "[\"Y\", \"07:05\", [1, [\"1\", 5]], [\"20260316\", 0]]");
}

TEST_F(DmPrintTallyTest, FailedRequestGivesErrorAndTheReason) {
  // Starts from a good request and changes only its environment array, element 0, so that each
  // case fails for one reason.
  auto withEnv = [](const std::function<void(VarArray&)>& change) {
    Variant r = MakeRequest(0, FixedNow());
    change(r[0].Array());
    return r;
  };
  const struct {
    const char* what;
    Variant request;
    const char* reason;
  } cases[] = {
      {"not an array", Variant(u"KXVR24"), "not a one-dimensional array"},
      {"too short", VarArrayOf({VarArrayOf({1}), VarArrayOf({1})}), "has 2 elements, 3 are needed"},
      {"environment not an array", VarArrayOf({u"env", VarArrayOf({}), VarArrayOf({})}), "environment"},
      {"environment too short", withEnv([](VarArray& e) { e.Redim(5); }), "has 5 elements, 9 are needed"},
      {"mode out of range", withEnv([](VarArray& e) { e[10] = 7; }), "generation mode"},
      {"run time not a date", withEnv([](VarArray& e) { e[11] = u"tomorrow"; }), "run time"},
      {"no program id", withEnv([](VarArray& e) { e[1] = u""; }), "program id"},
  };
  for (const auto& c : cases) {
    // A failure answers the string "ERROR"; ErrorDescript then holds the reason, matched here by a
    // fragment.
    EXPECT_EQ(Utf8(CallMethod(server_, "Request", {c.request})), "ERROR") << c.what;
    std::string reason = Utf8(CallMethod(server_, "ErrorDescript"));
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
  }
  // Request1 is called without its second argument.
  EXPECT_EQ(Utf8(CallMethod(server_, "Request1", {MakeRequest(1, FixedNow())})), "ERROR")
      << "Request1 needs the computer name";
  // The next good request clears the reason.
  EXPECT_NE(Utf8(CallMethod(server_, "Request", {MakeRequest(0, FixedNow())})), "ERROR");
  // The reason left by the failed Request1 is gone after this success.
  EXPECT_EQ(Utf8(CallMethod(server_, "ErrorDescript")), "");
}

TEST_F(DmPrintTallyTest, DirectRunIsRegisteredAndItsStatusUpdated) {
  // Request1 with a computer name registers the job as RUNNING at once, not QUEUED.
  Variant no = CallMethod(server_, "Request1", {MakeRequest(1, FixedNow()), Variant(u"PC-QA-07")});
  auto job = store_->FindJob(Utf8(no));
  ASSERT_TRUE(job) << Utf8(no);
  EXPECT_EQ(job->kind, "Request1");
  EXPECT_EQ(job->computer, "PC-QA-07");
  EXPECT_EQ(job->status, "RUNNING");

  // Since later is one minute past FixedNow and the status time is 10:21:30, FixedNow stands at
  // 2026-03-15 10:20:30.
  const TDateTime later = FixedNow() + EncodeTime(0, 1, 0, 0);
  Variant byRef = no;
  CallMethod(server_, "UpdateStatus1",
             {ByRef(byRef), ByVal(Variant(u"完成")), ByVal(Variant::FromDate(later))});
  EXPECT_EQ(byRef, no) << "the job number comes back unchanged";
  job = store_->FindJob(Utf8(no));
  // The text passed in is kept as the job's message.
  EXPECT_EQ(job->status, "FINISHED");
  EXPECT_EQ(job->message, WideToUtf8(u"完成"));
  EXPECT_EQ(job->statusTime, "2026-03-15 10:21:30");

  // "ERROR", the string a failed Request answers, is not taken as a job number: UpdateStatus1
  // raises EOleError.
  EXPECT_THROW(
      CallMethod(server_, "UpdateStatus1", {Variant(u"ERROR"), Variant(u""), Variant::FromDate(later)}),
      EOleError);
}

TEST_F(DmPrintTallyTest, GetPowerAnswersTheRightsRecord) {
  Variant r = CallMethod(server_, "GetPower", {VarArrayOf({u"QZPHARM", u"ZHANGWEI", u"KXVR24", u""})});
  ASSERT_TRUE(r.IsArray());
  // A high bound of 5 means six elements, indexed 0 to 5.
  ASSERT_EQ(r.HighBound(), 5);
  EXPECT_EQ(Utf8(r[0]), "ZHANGWEI");
  EXPECT_EQ(Utf8(r[1]), "Y,Y,Y,YYYYYYYY,Y,Y");  // everyone may do everything by default
  EXPECT_EQ(Utf8(r[2]), "Y");
  EXPECT_EQ(Utf8(r[3]), "Y");
  EXPECT_EQ(Utf8(r[4]), "");
  EXPECT_EQ(r[5], VarArrayOf({0}));  // a counted array with no items
  // The SQL type reported is the SQLite one.
  EXPECT_EQ(CallMethod(server_, "SQLType").AsInt(), kSqlTypeSqlite);
  // A plain string instead of the four-element array raises EOleError.
  EXPECT_THROW(CallMethod(server_, "GetPower", {Variant(u"ZHANGWEI")}), EOleError);
}

}  // namespace
}  // namespace qz
