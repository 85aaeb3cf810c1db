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
#include <functional>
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
  // Told after each page of the report file the server-side library writes
  // in this process (pages written, page count), when the library tells its
  // pages; answering false stops the report. The action that runs the
  // library sets it for the run.
  std::function<bool(int Written, int Count)> OnReportPages;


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

  // ---- Form state (names as used throughout the condition-form framework) ----
  // Getters are named as the state is; a setter exists where the state is
  // written from outside the form (the controller, its units, descendants,
  // a test setting up its case).
  // The host's automation object (the controller hands it over).
  const Variant& HostObject() const { return hostObject_; }
  void SetHostObject(const Variant& Host) { hostObject_ = Host; }
  const std::string& ModulePath() const { return modulePath_; }
  // Run parameters 0..4: user, company, database, host window, extra.
  const std::string& UserId() const { return userId_; }
  void SetUserId(const std::string& Id) { userId_ = Id; }
  const std::string& CompanyId() const { return companyId_; }
  void SetCompanyId(const std::string& Id) { companyId_ = Id; }
  const std::string& DatabaseName() const { return databaseName_; }
  void SetDatabaseName(const std::string& Name) { databaseName_ = Name; }
  int HostWindow() const { return hostWindow_; }
  void SetHostWindow(int Handle) { hostWindow_ = Handle; }
  const Variant& HostExtra() const { return hostExtra_; }
  // The program (InitProgramSettings): id in upper case, its server class
  // ("<id>S.Class1"), its name from the program master, the caption's base
  // and the tag shown in brackets (system setting KRN002).
  const std::string& ProgramId() const { return programId_; }
  void SetProgramId(const std::string& Id) { programId_ = Id; }
  const std::string& ServerClassName() const { return serverClassName_; }
  const std::string& ProgramName() const { return programName_; }
  const std::string& CaptionBase() const { return captionBase_; }
  const std::string& CaptionTag() const { return captionTag_; }
  void SetCaptionTag(const std::string& Tag) { captionTag_ = Tag; }
  const std::string& VersionText() const { return versionText_; }
  int VersionType() const { return versionType_; }
  int ProductId() const { return productId_; }
  void SetProductId(int Id) { productId_ = Id; }
  // The application server's dispatch object (Connect), and whether it was
  // made through COM in this process.
  const Variant& ServerObject() const { return serverObject_; }
  void SetServerObject(const Variant& Server) { serverObject_ = Server; }
  bool ServerByCOM() const { return serverByCOM_; }
  // Copied to the controller when the form goes: 0 none, 1 submitted,
  // 2 cancelled, and the data of the result.
  int ResultCode() const { return resultCode_; }
  const Variant& ResultData() const { return resultData_; }
  // What the host pushed last (ReceiveHostData) and how it asked.
  const Variant& HostData() const { return hostData_; }
  bool HostValuesByName() const { return hostValuesByName_; }
  bool AutoSubmit() const { return autoSubmit_; }
  void SetAutoSubmit(bool On) { autoSubmit_ = On; }
  bool ShowRequestNumber() const { return showRequestNumber_; }
  void SetShowRequestNumber(bool On) { showRequestNumber_ = On; }
  // Option slots at the end of the option arrays that belong to the
  // framework's classes, the number of option slots (SetOptionCount) and of
  // environment entries.
  int ReservedOptions() const { return reservedOptions_; }
  void SetReservedOptions(int N) { reservedOptions_ = N; }
  int OptionCount() const { return optionCount_; }
  int EnvironmentCount() const { return environmentCount_; }
  void SetEnvironmentCount(int N) { environmentCount_ = N; }
  // Bit value 4 asks for the lookup service.
  int ServiceFlags() const { return serviceFlags_; }
  void SetServiceFlags(int Flags) { serviceFlags_ = Flags; }
  // "R" (report) unless a descendant says otherwise.
  const std::string& ProgramKind() const { return programKind_; }
  // The control that had the focus last (the form itself at creation).
  TControl* LastFocused() const { return lastFocused_.Get(); }
  void SetLastFocused(TControl* Control) { lastFocused_ = Control; }
  // While the page changes, only error boxes are shown.
  bool ChangingPage() const { return changingPage_; }
  void SetChangingPage(bool On) { changingPage_ = On; }
  // The last field check failed.
  bool ValidationFailed() const { return validationFailed_; }
  void SetValidationFailed(bool Failed) { validationFailed_ = Failed; }
  // InitSystemPage has run.
  bool SystemPageReady() const { return systemPageReady_; }
  // The lists of required, date and year-month fields as the condition
  // walker holds them (SetRequiredFields and SetDateFields change them).
  const std::string& RequiredFields() const;
  const std::string& DateFields() const;
  const std::string& YearMonthFields() const;
  void SetYearMonthFields(const std::string& List);
  // The last request parameters built: [environment, captions, values].
  const Variant& RequestParams() const { return requestParams_; }
  void SetRequestParams(const Variant& Params) { requestParams_ = Params; }
  // Controls on which Enter moves to the next page (descendants add theirs).
  const std::vector<TWeakRef<TControl>>& SpecialControls() const { return specialControls_; }
  void AddSpecialControl(TControl* Control) { specialControls_.emplace_back(Control); }

 protected:
  // State only descendants set: the result of a submit or a report action,
  // the program kind of a report action, and the Enter-moves controls
  // (rebuilt when a descendant's conditions change).
  void SetResultCode(int Code) { resultCode_ = Code; }
  void SetResultData(const Variant& Data) { resultData_ = Data; }
  void SetProgramKind(const std::string& Kind) { programKind_ = Kind; }
  void ClearSpecialControls() { specialControls_.clear(); }

 private:
  // SetupConnection, ConfigureConnection and Connect: true when connected.
  bool OpenServerSession();
  void ReadProgramMaster();

  Variant hostObject_;
  std::string modulePath_;
  std::string userId_, companyId_, databaseName_;
  int hostWindow_ = 0;
  Variant hostExtra_;
  std::string programId_, serverClassName_, programName_, captionBase_, captionTag_;
  std::string versionText_;
  int versionType_ = 0;
  int productId_ = 0;
  Variant serverObject_;
  bool serverByCOM_ = false;
  int resultCode_ = 0;
  Variant resultData_;
  Variant hostData_;
  bool hostValuesByName_ = false;
  bool autoSubmit_ = false;
  bool showRequestNumber_ = false;
  int reservedOptions_ = 0;
  int optionCount_ = 0;
  int environmentCount_ = 0;
  int serviceFlags_ = 0;
  std::string programKind_;
  TWeakRef<TControl> lastFocused_;
  bool changingPage_ = false;
  bool validationFailed_ = false;
  bool systemPageReady_ = false;
  Variant requestParams_;
  std::vector<TWeakRef<TControl>> specialControls_;
  bool wantLog_ = false;
  int runFormFlag_ = 0;
  std::unique_ptr<TFormMessages> messages_;
  std::unique_ptr<THostServices> services_;
  std::unique_ptr<TConditionWalker> walker_;
  std::unique_ptr<TConditionSchemes> schemes_;
};

}  // namespace qz
