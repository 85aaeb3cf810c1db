// What the shell prints for the windows it answers: message boxes with the
// plug-in's GB texts as UTF-8, and the host's lookup and date windows
// answered from the script's queue in order.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/sys/codepage.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "shellhostdriver.h"
#include "shellinputdriver.h"

namespace qz {
namespace {

std::string U8(const char8_t* s) {
  return reinterpret_cast<const char*>(s);
}

TEST(ShellDrivers, BoxesArePrintedAsShownAndAnsweredInOrder) {
  SetProcessCodePage(936);
  InitUiCoreClasses();
  std::ostringstream out;
  TShellInputDriver driver(out);
  TDriverScope scope(&driver);
  driver.AnswerBox(mrNo);

  // This file is compiled to GB bytes, as the plug-in's texts are.
  TMessageForm* box = CreateMessageDialog("养护\r\"1\"", mtConfirmation, mbYesNoCancel);
  box->SetCaption("提示");
  box->FindButton(mbYes)->SetCaption("是(&Y)");
  EXPECT_EQ(box->ShowModal(), mrNo);
  delete box;
  // Nothing queued: the box gets its cancel button.
  EXPECT_EQ(MessageDlg("E", mtError, DlgBtn(mbOK)), mrOk);

  EXPECT_EQ(out.str(), U8(u8"box confirmation \"提示\" [Yes \"是(&Y)\", No \"&No\", Cancel \"Cancel\"] "
                          u8"\"养护\\r\\\"1\\\"\" -> No\n") +
                           "box error \"Error\" [OK \"OK\"] \"E\" -> OK\n")
      << CodePageToUtf8(out.str(), 65001);
  Application().Reset();
}

TEST(ShellDrivers, HostWindowsTakeTheQueuedAnswersThenCancel) {
  std::ostringstream out;
  TShellHostDriver driver(out);
  driver.QueueRows(std::vector<int>{1});
  driver.QueueRows(std::nullopt);
  driver.QueueDate("20260115");
  LookupRequest request{"INVMB", "11", true, "", {}, {"MB001"}};
  std::vector<LookupRow> rows = {{"A001"}, {"A002"}};
  EXPECT_EQ(driver.ChooseRows(request, rows), std::optional<std::vector<int>>(std::vector<int>{1}));
  EXPECT_EQ(driver.ChooseRows(request, rows), std::nullopt);
  EXPECT_EQ(driver.ChooseRows(request, rows), std::nullopt);
  EXPECT_EQ(driver.ChooseDate("20260101", false), "20260115");
  EXPECT_EQ(driver.ChooseDate("20260101", true), "");
  EXPECT_EQ(driver.PendingAnswers(), 0);
  EXPECT_EQ(out.str(),
            "lookup INVMB 11 multiple, 2 rows -> 1 \"A002\"\n"
            "lookup INVMB 11 multiple, 2 rows -> cancel\n"
            "lookup INVMB 11 multiple, 2 rows -> cancel\n"
            "date \"20260101\" -> 20260115\n"
            "date \"20260101\" era -> cancel\n");
}

}  // namespace
}  // namespace qz
