// TfrmBaseGene: the generic condition-entry form every report form descends
// from. The plug-in's controller creates it, hands it the library path and
// the host object, and runs it with the host's run parameters.
//
// It lays itself out (option pages, print date, OK and Cancel, the scheme
// panel), learns its program from the library's file name and its user from
// the run parameters, and opens the server session. Host data, keyboard,
// pages and help are its own (basehostdata.cpp); the rest of its work is done
// by four units, which callers reach through it: Messages() (coded messages,
// logs, boxes), Host() (host services, settings, rights, lookups, the
// server-side library), Walker() (date conventions, required fields, colour
// memory, the request) and Schemes() (condition schemes and their list).
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "forms/conditionschemes.h"
#include "forms/conditionwalker.h"
#include "forms/formmessages.h"
#include "forms/hostservices.h"
#include "forms/qzform.h"
#include "forms/runcontext.h"
#include "platform/com/variant.h"
#include "platform/ui/dialogs.h"

namespace qz {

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
class TClientDataSet;

// The form's state and its accessors are TConditionFormState's
// (runcontext.h).
class TfrmBaseGene : public TQZForm, public TConditionFormState {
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

  // The units the form's work is done by.
  TFormMessages& Messages() { return *messages_; }
  THostServices& Host() { return *services_; }
  const THostServices& Host() const { return *services_; }
  TConditionWalker& Walker() { return *walker_; }
  const TConditionWalker& Walker() const { return *walker_; }
  TConditionSchemes& Schemes() { return *schemes_; }
  const TRights& Rights() const { return services_->Rights(); }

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
  bool ValidateValue(const std::string& Table, const std::string& Check, const std::string& Severity,
                     int Index, Variant& Value, const Variant& KeyValues);
  // Stores the rights record, then AfterApplyRights.
  void ApplyRights(const Variant& Record);
  // Texts from and to the database side; copies until the form is converted.
  Variant FromDatabase(const Variant& Value) const;
  Variant ToDatabase(const Variant& Value) const;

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

  // ---- Condition walking and the request (TConditionWalker) ----
  // Handlers the form installs on date fields and submit buttons; the
  // published read-only events OnDateFieldEnter/OnDateFieldExit/OnRequiredExit.
  void DateFieldEnter(TObject* Sender);
  void DateFieldExit(TObject* Sender);
  void RequiredExit(TObject* Sender);
  TNotifyEvent OnDateFieldEnter, OnDateFieldExit, OnRequiredExit;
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
  void AdoptComponents(const std::vector<TComponent*>& Made) override;

  // Published handlers.
  void FormCreate(TObject* Sender);
  void FormShow(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void FormDestroy(TObject* Sender);
  void btnOkClick(TObject* Sender);
  void btnCancelClick(TObject* Sender);

 private:
  // SetupConnection, ConfigureConnection and Connect: true when connected.
  bool OpenServerSession();
  void ReadProgramMaster();

  std::unique_ptr<TFormMessages> messages_;
  std::unique_ptr<THostServices> services_;
  std::unique_ptr<TConditionWalker> walker_;
  std::unique_ptr<TConditionSchemes> schemes_;
};

}  // namespace qz
