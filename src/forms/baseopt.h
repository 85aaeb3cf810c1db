// TfrmBaseOpt: the base of every form that hands a job to the job server.
// It adds the generation time (at once, queued, at a set date and time),
// notification of chosen users when the job is done, the submit with its
// two variants (close the form afterwards or keep it open), the user's
// rights for the program and the list of controls condition schemes keep.
//
// The periodic page (tsPeriodOption, switched on by btnPeriod) holds the
// schedule (TPeriodicPage) and the rules that move the date conditions with
// each run date (TDateRuleEditor); a periodic request carries both. Only a
// periodic job shows it: its contents are made the first time the form
// needs them (EnsurePeriodicPage), until then their fields are null.
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "forms/basegene.h"
#include "platform/sys/datetime.h"

namespace qz {

class TGroupBox;
class TQzRadioButton;
class TQzSpinEdit;
class TBitCheckBox;
class TSpeedButton;
class TBitBtn;
class TBitmap;
class TPeriodicPage;
class TDateRuleEditor;

class TfrmBaseOpt : public TfrmBaseGene {
  QZ_CLASS(TfrmBaseOpt)
 public:
  explicit TfrmBaseOpt(TComponent* owner);

  // The smallest form that shows the periodic page whole.
  static constexpr int kPeriodicWidth = 538, kPeriodicHeight = 424;
  // The job server every option form talks to.
  static constexpr const char* kJobServerName = "PrintTallyS.dmPrintTally";

  // Overrides of the condition form.
  void InitSystemPage() override;
  bool BuildRequestParams(Variant& Params) override;
  void InitProgramSettings() override;
  void SetRequiredFields(const std::string& Spec) override;
  bool RunServerLibrary(const Variant& P1, const Variant& P2, const Variant& P3, const Variant& P4,
                        const Variant& P5, const Variant& P6, const Variant& P7, const Variant& P8,
                        const Variant& P9, const Variant& P10, const Variant& P11) override;
  bool Run(const Variant& Params) override;
  bool GetEnvironment(Variant& Env, int Count) override;
  void AfterApplyRights() override;
  void ConfigureConnection(TSocketConnection* Connection) override;
  void HandleF2(uint16_t Key, TControl* Control) override;

  // Makes the periodic page's contents (PeriodicPage, DynamicFields and
  // the controls of tsPeriodOption) unless they are made: the user turns to
  // the page, or the form needs the schedule.
  void EnsurePeriodicPage();

  // Virtual operations added by this class, in slot order.
  virtual void LoadRights();
  virtual void PreparePeriodicPage();  // the schedule page's first preparation
  virtual void BuildCycleMode();       // CycleMode from the schedule page
  virtual void StoreDateRule();        // a dynamic date condition of the page
  virtual void CollectSchemeControls();

  // The first run date ("yyyymmdd") of a periodic job starting on StartYmd
  // with the CycleMode last built ("" for an hourly cycle).
  virtual std::string FirstRunDate(const std::string& StartYmd);
  // The recipients dialog: edits Xml in place, true when the user took it.
  // Until the dialog exists nothing is chosen.
  virtual bool EditRecipients(std::string& Xml, const std::string& StartupPortal,
                              const std::string& PortalWebService);

  // Published fields: the generation time and notification on the system
  // page, the submit variants on the bottom strip, the periodic page.
  TGroupBox* grpGenTime = nullptr;
  TQzRadioButton *rdoRealTime = nullptr, *rdoQueue = nullptr, *rdoExceptTime = nullptr;
  TPanel* pnlTime = nullptr;
  TMaskEdit* edDate = nullptr;
  TF2Button* btnDate = nullptr;
  TQzSpinEdit *edHour = nullptr, *edMin = nullptr, *edSec = nullptr;
  TLabel *lblHour = nullptr, *lblMin = nullptr, *lblSec = nullptr;
  TBitCheckBox* chkNotify = nullptr;
  TF2Button* btnNotify = nullptr;
  TSpeedButton* btnPeriod = nullptr;
  TSpeedButton* btnSpd = nullptr;
  TBitBtn *btnOK01 = nullptr, *btnOK02 = nullptr;
  TPopupMenu* pmOKExit = nullptr;
  TMenuItem *miOKExit = nullptr, *miOKNoExit = nullptr;
  TTabSheet* tsPeriodOption = nullptr;
  TMaskEdit *meStartDate = nullptr, *meEndDate = nullptr;
  TQzSpinEdit *sePeriodHour = nullptr, *sePeriodMin = nullptr;
  TGroupBox* gbDynamicFields = nullptr;
  // The schedule's controls and the date-rule editor of the periodic page.
  TPeriodicPage* PeriodicPage = nullptr;
  TDateRuleEditor* DynamicFields = nullptr;

  // Published handlers.
  void FormCreate(TObject* Sender);
  void FormDestroy(TObject* Sender);
  void FormShow(TObject* Sender);
  void FormResize(TObject* Sender);
  void rdoQueueClick(TObject* Sender);
  void rdoExceptTimeClick(TObject* Sender);
  void edDateEnter(TObject* Sender);
  void edDateExit(TObject* Sender);
  void btnOkClick(TObject* Sender);
  void btnCancelClick(TObject* Sender);
  void btnSpdClick(TObject* Sender);
  void miOKExitClick(TObject* Sender);
  void miOKNoExitClick(TObject* Sender);
  void chkNotifyClick(TObject* Sender);
  void btnNotifyClick(TObject* Sender);
  void btnInsertClick(TObject* Sender);
  // Toggles the periodic page; the report form adds its button rules.
  virtual void btnPeriodClick(TObject* Sender);
  void pgOptionChange(TObject* Sender);
  void tsPeriodOptionShow(TObject* Sender);
  void meEndDateExit(TObject* Sender);
  // Recomputes the periodic page's preview of the next runs.
  void RefreshPreview(TObject* Sender);

  // 0 queue, 1 at once, 2 at a set time (a periodic job is always 2).
  int GenerationMode() const;
  bool PeriodicJob() const;
  // The default recipient: the current user, notified by message.
  std::string DefaultRecipients() const;
  // The texts of a request made wide (code page 936) for the job server.
  static Variant WideRequest(const Variant& Params);
  // A picture drawn from rows of palette letters ('.' is the transparent
  // background); the letters are those of the glyph library.
  static void DrawGlyph(TBitmap& Bitmap, std::span<const std::string_view> Rows);
  // Answers of the services: a value as text ("" for one that is none),
  // field I of a record from its lower bound ("" past its end), and the
  // chosen row of a lookup (the first of a list of rows, or the answer
  // itself when it is one row; unassigned when nothing was chosen).
  static std::string TextOf(const Variant& Value);
  static std::string FieldOf(const Variant& Record, int I);
  static Variant ChosenRow(const Variant& Result);

  // ---- Form state of the option form ----
  // Submit and close the form (OK), or submit and keep it open.
  bool CloseAfterSubmit() const { return closeAfterSubmit_; }
  void SetCloseAfterSubmit(bool Close) { closeAfterSubmit_ = Close; }
  // The recipients' XML of the notification (the default recipient until
  // the user chooses).
  const std::string& NotifyRecipients() const { return notifyRecipients_; }
  // The schedule the periodic page built last (BuildCycleMode) and the
  // first run date of a periodic job ("yyyymmdd"; "" for an hourly cycle).
  const Variant& CycleMode() const { return cycleMode_; }
  const std::string& FirstRunDateText() const { return firstRunDateText_; }
  // The rules that move the date conditions with each run date.
  const std::vector<std::string>& DateRules() const { return dateRules_; }
  void SetDateRules(const std::vector<std::string>& Rules) { dateRules_ = Rules; }
  // "name.property;" entries of the controls condition schemes keep.
  const std::string& SchemeControls() const { return schemeControls_; }
  // The option index (1-based) whose caption names Control; 0 for none.
  int OptionIndexOf(const std::string& Control) const;
  // The request's rule list: [0: count, i: rule i + chr(3) + option index].
  Variant RuleList() const;

 protected:
  void SetCycleMode(const Variant& Mode) { cycleMode_ = Mode; }
  // Appends "name.property;" entries (CollectSchemeControls of descendants).
  void AddSchemeControls(const std::string& Entries) { schemeControls_ += Entries; }
  // OK (with its arrow) and Cancel at the right end of the bottom strip.
  void PlaceSubmitButtons();
  // The time-list update of the generation-time handlers.
  void UpdateTimeRequired();
  // The page (or strip) of the form that holds Control.
  TWinControl* HoldingPage(TControl* Control) const;
  // Appends the scheme entries of the controls inside Parent, in tab order.
  void CollectControls(TWinControl* Parent, std::string& List);
  // A refused request: "E;000013;" with the job server's error text.
  void ShowRequestError();

 private:
  void PaintSubmitGlyphs();
  void ConnectPeriodicPage();
  // The date fields' entries and rules of the periodic page (first preparation).
  void BuildDynamicFields();
  // The required fields of the periodic page's buttons: saved, cycle,
  // range and time lists joined.
  void UpdatePeriodicRequired();
  // Option values and rules for the preview of the next runs.
  void PreviewData(Variant& Values, std::vector<std::string>& Rules);
  // The date and time of a mode-2 run; false when they do not make one.
  bool RunDateTime(TDateTime& When);

  bool closeAfterSubmit_ = true;
  std::string notifyRecipients_;
  std::string portalStartup_, portalWebService_;
  // The required-field lists joined into the form's required-field list, and the
  // flag that marks an update made by the generation-time handlers.
  std::string savedRequired_, cycleRequired_, rangeRequired_, timeRequired_;
  bool updatingRequired_ = false;
  Variant cycleMode_;
  std::string firstRunDateText_;
  std::vector<std::string> dateRules_;
  bool periodicPagePending_ = false;
  bool dynamicDateEntered_ = false;
  std::string schemeControls_;
  // The option captions collected when the periodic page is prepared:
  // [caption, control name] for options 1..OptionCount.
  Variant optionCaptions_;
};

}  // namespace qz
