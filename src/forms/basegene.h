// TfrmBaseGene: the generic condition-entry form every report form descends
// from. The plug-in's controller creates it, hands it the library path and
// the host object, and runs it with the host's run parameters.
//
// It lays itself out (option pages, print date, OK and Cancel, the scheme
// panel), learns its program from the library's file name and its user from
// the run parameters, and opens the server session. Its work is done by
// three units, each with its own header, to which its operations delegate
// under the same names:
//   TFormMessages    (forms/formmessages.h)    coded messages, logs, boxes
//   THostServices    (forms/hostservices.h)    host services, settings,
//                                              rights, lookups, the
//                                              server-side library
//   TConditionWalker (forms/conditionwalker.h) date conventions, required
//                                              fields, colour memory, the
//                                              request parameters
// Host data, keyboard, pages and help are the form's own (basehostdata.cpp).
//   TConditionSchemes (forms/conditionschemes.h) condition schemes and
//                                              the scheme list
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "forms/hostservices.h"
#include "forms/qzform.h"
#include "platform/com/variant.h"
#include "platform/ui/dialogs.h"

namespace qz {

class TControl;
class TWinControl;
class TExtPageControl;
class TTabSheet;
class TDBLabel;
class TF2Button;
class TMaskEdit;
class TPanel;
class TBitBtn;
class TSocketConnection;
class TSimpleObjectBroker;
class TPopupMenu;
class TMenuItem;
class TLabel;
class TToolBar;
class TToolButton;
class TListView;
class TListItem;
class TImageList;
class TSplitter;
class TSelectPanel;
class TFormMessages;
class TConditionWalker;
class TConditionSchemes;
class TClientDataSet;

class TfrmBaseGene : public TQZForm {
  QZ_CLASS(TfrmBaseGene)
 public:
  explicit TfrmBaseGene(TComponent* owner);
  ~TfrmBaseGene() override;

  // Virtual operations added by this class, in slot order.
  virtual void InitSystemPage();                            // 1  lays out the system page
  virtual bool BuildRequestParams(Variant& Params);         // 2  condition walking
  virtual void InitProgramSettings();                       // 3
  virtual void FillPhrase(TControl* Control);               // 4  lookup service
  virtual void SetRequiredFields(const std::string& Spec);  // 5  condition walking
  virtual bool RunServerLibrary(const Variant& P1, const Variant& P2, const Variant& P3, const Variant& P4,
                                const Variant& P5, const Variant& P6, const Variant& P7, const Variant& P8,
                                const Variant& P9, const Variant& P10, const Variant& P11);  // 6
  virtual void LocalizeDataSets();                                                           // 7
  virtual void InitServices();                                                               // 8
  virtual bool Run(const Variant& Params);                                                   // 9
  virtual void ReservedHook();                                    // 10 never called
  virtual bool GetOptionValues(Variant& Values, int Offset);      // 11 condition walking
  virtual bool ApplyHostValues(const Variant& Values);            // 12 false in this class
  virtual void ResetOutputOptions();                              // 13 empty here
  virtual bool GetEnvironment(Variant& Env, int Count);           // 14 condition walking
  virtual bool GetOptionCaptions(Variant& Captions, int Offset);  // 15 condition walking
  virtual void AfterApplyRights();                                // 16 empty here
  virtual void ShowLookup(const std::string& Name, const std::string& Param, Variant& Result, bool Multi,
                          const std::string& Extra, const Variant& KeyValues);  // 17
  virtual void ConfigureConnection(TSocketConnection* Connection);              // 18 empty here
  virtual bool SaveCondition(const std::string& PropList, const std::string& SchemeName,
                             bool Flag);                                                  // 19
  virtual bool LoadCondition(const std::string& PropList, const std::string& Values);     // 20
  virtual bool RefreshConditionList();                                                    // 21
  virtual bool AfterLoadCondition();                                                      // 22 true here
  virtual bool HandleHostCommand(int Code);                                               // 23 true here
  virtual void BeforeSetConditionValue(TComponent* Component, const std::string& Value);  // 24 empty here
  virtual void AfterSetConditionValue(TComponent* Component, const std::string& Value);   // 25 empty here

  // Published fields, in declaration order (created by the constructor).
  TExtPageControl* pgOption = nullptr;
  TTabSheet* tsOption1 = nullptr;
  TTabSheet* tsOption2 = nullptr;
  TDBLabel* lblToday = nullptr;
  TF2Button* btnPrintDate = nullptr;
  TMaskEdit* edPrintDate = nullptr;
  TPanel* Panel1 = nullptr;
  TBitBtn* btnOk = nullptr;
  TBitBtn* btnCancel = nullptr;
  TPopupMenu* muOperation = nullptr;
  TMenuItem *N2 = nullptr, *N3 = nullptr;
  TPopupMenu* mnList = nullptr;
  TMenuItem *N7 = nullptr, *N8 = nullptr, *N9 = nullptr, *N10 = nullptr;
  TPanel* pnlCondition = nullptr;
  TLabel* lblCondition = nullptr;
  TToolBar* ToolBar1 = nullptr;
  TToolButton *btnInsert = nullptr, *btnOpen = nullptr, *btnDelete = nullptr, *ToolButton1 = nullptr;
  TListView* lstCondition = nullptr;
  TImageList *ImageList2 = nullptr, *ImageList1 = nullptr;
  TSplitter* Splitter1 = nullptr;
  // The scheme list's rows (provider "pvdConSave", index on name, user, program).
  TClientDataSet* ClientDataSet1 = nullptr;
  // The connection to the application server and its broker (no components
  // on this platform; the form owns them).
  std::unique_ptr<TSocketConnection> MainMidas;
  std::unique_ptr<TSimpleObjectBroker> ObjBroker;

  // ---- Messages (TFormMessages) ----
  std::string GetMessageText(const std::string& Type, const std::string& Number);
  void ShowMessageCode(const std::string& Codes);
  void LogError(const std::string& Text);
  // Runs Step; what it raises is recorded as a free-text error (nothing is
  // shown) and the answer is false.
  template <class F>
  bool LoggingErrors(F&& Step) {
    try {
      return Step();
    } catch (const std::exception& e) {
      LogError(e.what());
    } catch (...) {
      LogError("Unknown error");
    }
    return false;
  }
  int ShowMessageById(const std::string& Type, const std::string& Number, TMsgDlgButtons ButtonsOverride,
                      const std::vector<std::string>& Args);
  int MessageBox(const std::string& Text, TMsgDlgType Kind, TMsgDlgButtons Buttons);
  // Published read-only as "CodeLog" and "TextLog"; each entry is followed
  // by "; ".
  std::string CodeLog, TextLog;
  // See TFormMessages::FormatMessageText.
  static bool FormatMessageText(const std::string& Format, const std::vector<std::string>& Args,
                                std::string& Out);
  bool CancelIsActive() const;
  TFormMessages& Messages() { return *messages_; }


  // ---- Services, lookups and the server-side library (THostServices) ----
  // Dynamic operations (overridable like the original's message-indexed ones).
  virtual void CreateHostServices();
  virtual void CreateLookupService();
  virtual void HandleF2(uint16_t Key, TControl* Control);
  // Empty Name loads the settings from the counter service.
  std::string GetSystemSetting(const std::string& Name);
  Variant GetCounterValue(const std::string& Name, const Variant& KeyValues);
  bool CheckValue(const std::string& Table, const std::string& Check, bool Query, Variant& Result,
                  const Variant& KeyValues);
  bool ValidateValue(const std::string& Table, const std::string& Check, const std::string& Severity,
                     int Index, Variant& Value, const Variant& KeyValues);
  std::string PickDate(const std::string& Text, bool Full);
  // Lookup into the edits or the list of a TSelectPanel.
  void LookupForPanel(TControl* Control, const std::string& Name, const std::string& Param, bool AllColumns,
                      const std::string& Extra, const Variant& KeyValues);
  // Stores the rights record, then AfterApplyRights.
  void ApplyRights(const Variant& Record);
  // Texts from and to the database side; copies until the form is converted.
  Variant FromDatabase(const Variant& Value) const;
  Variant ToDatabase(const Variant& Value) const;

  // The host's services (unassigned when not available), the system
  // settings (name, value) and the rights record, as THostServices holds them.
  const Variant& CounterService() const { return services_->Counter(); }
  const Variant& ValidatorService() const { return services_->Validator(); }
  const Variant& LookupService() const { return services_->Lookup(); }
  const THostServices::TSettings& SystemSettings() const { return services_->Settings(); }
  const TRights& Rights() const { return services_->Rights(); }
  THostServices& Services() { return *services_; }
  // Element 10 of the server-library run array (GetOptionCaptions sets 1,
  // the report form clears it after a request).
  int RunFormFlag() const { return runFormFlag_; }
  void SetRunFormFlag(int Flag) { runFormFlag_ = Flag; }


  // ---- Host data, keyboard, pages and help (basehostdata.cpp) ----
  // Host data pushed through the controller: [by name, payload].
  void ReceiveHostData(const Variant& Data);
  bool CheckHostValueNames(const Variant& Values);
  // Published handlers.
  void FormKeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift);
  void FormKeyPress(TObject* Sender, char& Key);
  void FormResize(TObject* Sender);
  void pgOptionChange(TObject* Sender);
  void pgOptionChanging(TObject* Sender, bool& AllowChange);
  void tsOption2Show(TObject* Sender);
  void ShowHelp();
  // Ctrl+Alt+V: the library file's properties through the shell; its answer.
  virtual int ShowFileProperties();
  // Repaints the shell's window (the move message and FormResize).
  void RepaintHostWindow();
  // The host number of F1 for a program id ("" when it has none).
  static std::string HelpNumber(const std::string& ProgramId);
  // Controls on which Enter moves to the next page (condition walking adds them).
  std::vector<TWeakRef<TControl>> SpecialControls;
  bool IsSpecialControl(TControl* Control) const;
  // WM_F2REQUEST and the move message.
  void WndProc(TMessage& Msg) override;
  void FocusChanged(TWinControl* Control) override;


  // ---- Condition schemes (TConditionSchemes) ----
  // Published handlers of the scheme panel.
  void btnOpenClick(TObject* Sender);
  void btnDeleteClick(TObject* Sender);
  void lstConditionEdited(TObject* Sender, TListItem* Item, std::string& S);
  void ViewIconExecute(TObject* Sender);
  void ViewSmallIconExecute(TObject* Sender);
  void ViewListExecute(TObject* Sender);
  void ViewReportExecute(TObject* Sender);
  void ToolButton1Click(TObject* Sender);
  TConditionSchemes& Schemes() { return *schemes_; }


  // ---- Condition walking and the request (TConditionWalker) ----
  // The last request parameters built: [environment, captions, values].
  Variant RequestParams;
  // Company date conventions (system settings Sys001 and Sys002).
  int DateFormatKind();
  std::string DateSeparator();
  std::string DateMask();
  std::string YearMonthMask();
  std::string EmptyDateText();
  std::string EmptyYearMonthText();
  // Typed dates to "yyyymmdd" and year-months to "yyyymm"; a text that does
  // not split into numbers comes back unchanged.
  std::string NormalizeDate(const std::string& Text, bool UseDefault, const std::string& Default);
  std::string NormalizeYearMonth(const std::string& Text);
  // With SetMaskMode the control gets the mask (or the empty text);
  // without, its value is checked ("E;000005" and focus when bad).
  bool CheckDate(TControl* Control, bool SetMaskMode);
  bool CheckYearMonth(TControl* Control, bool SetMaskMode);
  void SetDateFields(const std::string& List);
  // True when a required field is empty (the first one is reported).
  bool CheckRequired(const std::string& Spec);
  // [chr(4), from, to] of two date texts, ordered.
  void GetRangeValue(const std::string& From, const std::string& To, Variant& Values, int Index);
  // A panel's range or list; Index < 0 stores the list as Values itself.
  void GetSelectPanelValue(TSelectPanel* Panel, Variant& Values, int Index);
  // Handlers the form installs on date fields and submit buttons; the
  // published read-only events OnDateFieldEnter/OnDateFieldExit/OnRequiredExit.
  void DateFieldEnter(TObject* Sender);
  void DateFieldExit(TObject* Sender);
  void RequiredExit(TObject* Sender);
  TNotifyEvent OnDateFieldEnter, OnDateFieldExit, OnRequiredExit;
  // The colour of every control, taken when the form runs, and put back.
  void RememberColors();
  void RestoreColors();
  TConditionWalker& Walker() { return *walker_; }
  static void RegisterConditionProps(TClassInfo& ci);

  // The server session: the first configured server into Connection (a
  // code already logged, or a bad configuration, gives false), then the
  // application server: through COM for "127.0.0.1", else over the socket.
  bool SetupConnection(TSocketConnection* Connection, TSimpleObjectBroker* Broker);
  bool Connect();

  // The controller's entry points.
  void SetModulePath(const std::string& Path);
  bool IsLibrary() const;
  std::string ProgramIdFromPath() const;
  // The rules on a path: a library has the extension ".so" (any case); the
  // id is the file name without folder, shortened by the extension and one
  // character for a library (two otherwise), never below six characters.
  static bool IsLibraryPath(const std::string& path);
  static std::string ProgramIdFromFileName(const std::string& path);

  void SetOptionCount(int N);
  // Caption base := Text; the caption := Text + "[" + caption tag + "]". It
  // hides the control's SetCaption on purpose: TQZForm::SetCaption sets the
  // bare caption.
  void SetCaption(const std::string& Text);
  // Makes every lookup button flat, then raises OnCreate.
  void AfterConstruction() override;

  // Published handlers.
  void FormCreate(TObject* Sender);
  void FormShow(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void FormDestroy(TObject* Sender);
  void btnOkClick(TObject* Sender);
  void btnCancelClick(TObject* Sender);

  bool WantLog() const { return wantLog_; }
  void SetWantLog(bool v) { wantLog_ = v; }

  // Form state (names as used throughout the condition-form framework).
  Variant HostObject;
  const std::string& ModulePath() const { return modulePath_; }
  std::string UserId, CompanyId, DatabaseName;
  int HostWindow = 0;
  Variant HostExtra;
  std::string ProgramId, ServerClassName, ProgramName, CaptionBase, CaptionTag;
  std::string VersionText;
  int VersionType = 0;
  int ProductId = 0;
  Variant ServerObject;
  bool ServerByCOM = false;
  int ResultCode = 0;
  Variant ResultData;
  Variant HostData;
  bool HostValuesByName = false;
  bool AutoSubmit = false;
  bool ShowRequestNumber = false;
  int ReservedOptions = 0;
  int OptionCount = 0;
  int EnvironmentCount = 0;
  int ServiceFlags = 0;
  std::string ProgramKind;
  TWeakRef<TControl> LastFocused;
  bool ChangingPage = false;
  bool ValidationFailed = false;
  bool SystemPageReady = false;
  std::string RequiredFields, DateFields, YearMonthFields;

 private:
  void CreateLayout();
  // SetupConnection, ConfigureConnection and Connect: true when connected.
  bool OpenServerSession();
  void ReadProgramMaster();

  std::string modulePath_;
  bool wantLog_ = false;
  int runFormFlag_ = 0;
  std::unique_ptr<TFormMessages> messages_;
  std::unique_ptr<THostServices> services_;
  std::unique_ptr<TConditionWalker> walker_;
  std::unique_ptr<TConditionSchemes> schemes_;
};

}  // namespace qz
