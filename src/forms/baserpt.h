// TfrmBaseRpt: the base of every report form. On top of the generation
// options it adds the output kinds (report file, web page, direct print),
// the date type printed in the report, the footer and sign-in blocks with
// their per-program defaults, and the direct query that runs the report at
// once through the program's server-side library. The design and web
// report actions have their buttons and enabling rules here; their clicks
// are btnDesignClick and btnWebDesignClick.
#pragma once
#include <string>

#include "forms/baseopt.h"

namespace qz {

class TEdit;
class TComboBox;

class TfrmBaseRpt : public TfrmBaseOpt {
  QZ_CLASS(TfrmBaseRpt)
 public:
  explicit TfrmBaseRpt(TComponent* owner);

  void InitSystemPage() override;
  void InitProgramSettings() override;
  bool Run(const Variant& Params) override;
  bool GetOptionValues(Variant& Values, int Offset) override;
  void ResetOutputOptions() override;
  bool GetEnvironment(Variant& Env, int Count) override;
  bool GetOptionCaptions(Variant& Captions, int Offset) override;
  bool HandleHostCommand(int Code) override;
  void CollectSchemeControls() override;
  void HandleF2(uint16_t Key, TControl* Control) override;
  void btnPeriodClick(TObject* Sender) override;

  // Published fields.
  TGroupBox* grpGenType = nullptr;
  TBitCheckBox *chkView = nullptr, *chkHTML = nullptr, *chkDirectPrint = nullptr;
  TDBLabel* lblDateType = nullptr;
  TComboBox* cboDateType = nullptr;
  TGroupBox* grpNote = nullptr;
  TLabel* lblNoteID = nullptr;
  TEdit* edNoteID = nullptr;
  TF2Button* btnNote = nullptr;
  TLabel *lblNote1 = nullptr, *lblNote2 = nullptr, *lblNote3 = nullptr;
  TEdit *edNote1 = nullptr, *edNote2 = nullptr, *edNote3 = nullptr;
  TBitCheckBox* chkNoteEPPrint = nullptr;
  TGroupBox* grpSignIn = nullptr;
  TLabel* lblSignInID = nullptr;
  TEdit* edSignInID = nullptr;
  TF2Button* btnSignIn = nullptr;
  TLabel *lblSignIn1 = nullptr, *lblSignIn2 = nullptr, *lblSignIn3 = nullptr;
  TEdit *edSignIn1 = nullptr, *edSignIn2 = nullptr, *edSignIn3 = nullptr;
  TBitCheckBox* chkSignInEPPrint = nullptr;
  TBitBtn *btnQuery = nullptr, *btnDesign = nullptr, *btnWebDesign = nullptr;

  // Published handlers.
  void chkViewClick(TObject* Sender);
  void FormCreate(TObject* Sender);
  void FormShow(TObject* Sender);
  void edNoteIDEnter(TObject* Sender);
  void edNoteIDExit(TObject* Sender);
  void edSignInIDExit(TObject* Sender);
  void btnQueryClick(TObject* Sender);
  // The design action (the report designer through the job-queue manager
  // "JobSpoolC.Class1") and the web report action (the report page of the
  // web report site in a browser window).
  virtual void btnDesignClick(TObject* Sender);
  virtual void btnWebDesignClick(TObject* Sender);

  // The web report page of a job on a site: the site, "/Server/ReportView.aspx"
  // and the query keys in their order. Every value is percent-encoded
  // (UTF-8, RFC 3986), so a user, company or database name holding "&",
  // "#", "%" or a blank cannot change the address.
  std::string WebReportAddress(const std::string& Site, const std::string& JobNumber) const;

  // Registering a direct run with the job server: the request made wide,
  // Request1 with the computer name; the job number, "ERROR" on failure.
  // Params stays wide; the caller turns it back.
  std::string RegisterDirectRun(Variant& Params);
  // The first eight characters of the job number followed by "0001".
  static std::string JobItemNumber(const std::string& JobNumber);
  // The computer name for Request1: at most 16 characters, "Unknown"
  // when it cannot be read.
  static std::string RequestComputerName();
  // The arguments of RunServerLibrary for a direct run of this form.
  bool RunReportLibrary(const std::string& JobNumber, const std::string& Kind);
  // Tells the job server how a registered direct run ended (its outputs
  // are read from the run's folder there); nothing for an unregistered run.
  void RecordRunEnd(const std::string& JobNumber, bool Ran);
  // The failure dialog of a report action: the reason key's text, a line
  // break and the last server message.
  void ShowFailure();

  // The output kinds chosen: 1 report file, 2 web page, 4 direct print.
  int OutputKinds() const { return outputKinds_; }

 private:
  // The start the design and web actions share: the request built and
  // registered, and (for a registered run) the report data made in process
  // with program kind Kind. False when the action ends there; Job is the
  // job number ("ERROR" for a refused registration).
  bool MakeReportData(const char* Kind, std::string& Job);
  // An error box with the text under a key of TfrmBaseRpt (its default
  // converted for the interface first).
  void ShowKeyedError(const char* Key, const char* Default);
  // Opens the web report address when the site answers; false when the
  // site address cannot be read.
  bool OpenWebReport(const std::string& Job);
  // The footer (kind "1") or sign-in (kind "2") block's code check on exit.
  void CheckBlockCode(TEdit* Id, TEdit* Line1, TEdit* Line2, TEdit* Line3, const char* Kind,
                      const char* NotFound);
  void LookupBlock(TEdit* Id, TEdit* Line1, TEdit* Line2, TEdit* Line3, const char* Kind);
  void LoadBlockDefaults();
  // Program master field 3 "Y": no direct query for this program.
  void ApplyQueryLock();

  int outputKinds_ = 1;
  std::string extName_;     // empty for every report of this library
  std::string entryValue_;  // the ID edit's text when it got the focus
  // The server was made by COM on this machine at Run (the immediate
  // actions run only there).
  bool serverHere_ = false;
};

}  // namespace qz
