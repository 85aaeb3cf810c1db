// kxvr24report: makes the KXVR24 maintenance report from the command line,
// through the same controller the condition form and the job server load,
// with the run array the report form would send. For trying the report out
// and for scripts; QZ_ERP_DB and QZ_REPORT_DIR apply as to every run.
//
//   kxvr24report [--job J] [--kinds 1..7] [--items A:B | --items A,B,...]
//                [--lots A:B | --lots A,B,...] [--from yyyymmdd] [--to yyyymmdd]
//                [--slips TYPE] [--date-type 1..5] [--print-date yyyymmdd]
//                [--user U] [--company C] [--footer-once] [--signin-every-page]
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "platform/sys/codepage.h"
#include "serverlib/svrcontroller.h"

namespace {

using qz::VarArray;
using qz::Variant;

// "A:B" a range (either end may be empty), "A,B,C" a list, "" everything.
Variant Selection(const std::string& text) {
  const size_t colon = text.find(':');
  if (text.empty() || colon != std::string::npos) {
    const std::string from = colon == std::string::npos ? "" : text.substr(0, colon);
    const std::string to = colon == std::string::npos ? "" : text.substr(colon + 1);
    return qz::VarArrayOf({"\x04", Variant(qz::Utf8ToWide(from)), Variant(qz::Utf8ToWide(to))});
  }
  std::vector<std::string> values;
  for (size_t at = 0; at <= text.size();) {
    const size_t comma = text.find(',', at);
    const size_t end = comma == std::string::npos ? text.size() : comma;
    values.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  VarArray a(0, int(values.size()));
  a[0] = Variant("\x05");
  for (size_t i = 0; i < values.size(); ++i)
    a[int(i) + 1] = qz::VarArrayOf({Variant(qz::Utf8ToWide(values[i]))});
  return Variant::FromArray(std::move(a));
}

Variant Block(bool everyPage, const std::string& code, const char* a, const char* b, const char* c) {
  return qz::VarArrayOf({Variant(u"every page"), everyPage, Variant(qz::Utf8ToWide(code)),
                         Variant(qz::Utf8ToWide(a)), Variant(qz::Utf8ToWide(b)), Variant(qz::Utf8ToWide(c))});
}

int Usage() {
  std::cerr
      << "usage: kxvr24report [--job J] [--kinds 1..7] [--items A:B|A,B] [--lots A:B|A,B] [--from yyyymmdd]\n"
         "                    [--to yyyymmdd] [--slips TYPE] [--date-type 1..5] [--print-date yyyymmdd]\n"
         "                    [--user U] [--company C] [--footer-once] [--signin-every-page]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string job, kinds = "1", items, lots, from, to, slips, dateType = "1", printDate, user = "ZHANGWEI",
                   company = "QZ01";
  bool footerEvery = true, signInEvery = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    bool ok = true;
    if (a == "--job")
      ok = value(job);
    else if (a == "--kinds")
      ok = value(kinds);
    else if (a == "--items")
      ok = value(items);
    else if (a == "--lots")
      ok = value(lots);
    else if (a == "--from")
      ok = value(from);
    else if (a == "--to")
      ok = value(to);
    else if (a == "--slips")
      ok = value(slips);
    else if (a == "--date-type")
      ok = value(dateType);
    else if (a == "--print-date")
      ok = value(printDate);
    else if (a == "--user")
      ok = value(user);
    else if (a == "--company")
      ok = value(company);
    else if (a == "--footer-once")
      footerEvery = false;
    else if (a == "--signin-every-page")
      signInEvery = true;
    else
      ok = false;
    if (!ok) return Usage();
  }

  VarArray options(1, 9);
  options[1] = Selection(items);
  options[2] = Selection(lots);
  options[3] = Selection(from + ":" + to);
  options[4] = Variant(slips.empty() ? "N" : "Y");
  options[5] = Variant(qz::Utf8ToWide(slips));
  options[6] = Block(signInEvery, "S00001", "养护员:", "质量管理员:", "质量负责人:");
  options[7] =
      Block(footerEvery, "F00001", "青舟医药股份有限公司 质量管理部", "本表仅供内部质量管理使用", "");
  options[8] = qz::VarArrayOf({std::atoi(dateType.c_str()), Variant(u"")});
  options[9] = Variant(printDate);
  if (job.empty()) job = "CLI" + std::to_string(time(nullptr));
  const Variant run =
      qz::VarArrayOf({Variant(job), Variant(job.substr(0, 8) + "0001"), Variant(kinds),
                      Variant::FromArray(std::move(options)), "KXVR24S.Class1", Variant(qz::Utf8ToWide(user)),
                      Variant(qz::Utf8ToWide(company)), "R", "", 0, 1, "936"});
  qz::TKXVR24SController controller;
  try {
    controller.Run(run);
  } catch (const std::exception& e) {
    std::cerr << "kxvr24report: " << e.what() << "\n";
    return 1;
  }
  std::cout << qz::ReportFolder() << job << "/\n";
  return 0;
}
