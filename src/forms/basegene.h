// TfrmBaseGene: the generic condition-entry form every report form descends
// from. The plug-in's controller creates it, hands it the library path and
// the host object, and runs it with the host's run parameters.
//
// This cut covers the form's identity and start: the state, the program id
// from the library's file name and the reading of the run parameters. Marked
// "LATER" below are the seams filled by later work: the layout (pages,
// system page, scheme panel), the server session, host services, the message
// catalogue and the condition walking.
#pragma once
#include <memory>
#include <string>
#include <vector>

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
class TImageList;
class TSplitter;
class TSelectPanel;

class TfrmBaseGene : public TQZForm {
  QZ_CLASS(TfrmBaseGene)
 public:
  explicit TfrmBaseGene(TComponent* owner);
  ~TfrmBaseGene() override;

  // Virtual operations added by this class, in slot order.
  virtual void InitSystemPage();                            // 1  LATER: system page
  virtual bool BuildRequestParams(Variant& Params);         // 2  LATER: condition walking
  virtual void InitProgramSettings();                       // 3
  virtual void FillPhrase(TControl* Control);               // 4  LATER: lookup service
  virtual void SetRequiredFields(const std::string& Spec);  // 5  LATER: condition walking
  virtual bool RunServerLibrary(const Variant& P1, const Variant& P2, const Variant& P3, const Variant& P4,
                                const Variant& P5, const Variant& P6, const Variant& P7, const Variant& P8,
                                const Variant& P9, const Variant& P10, const Variant& P11);  // 6  LATER
  virtual void LocalizeDataSets();                                                           // 7
  virtual void InitServices();                                                               // 8
  virtual bool Run(const Variant& Params);                                                   // 9
  virtual void ReservedHook();                                    // 10 never called
  virtual bool GetOptionValues(Variant& Values, int Offset);      // 11 LATER: condition walking
  virtual bool ApplyHostValues(const Variant& Values);            // 12 false in this class
  virtual void ResetOutputOptions();                              // 13 empty here
  virtual bool GetEnvironment(Variant& Env, int Count);           // 14 LATER: condition walking
  virtual bool GetOptionCaptions(Variant& Captions, int Offset);  // 15 LATER: condition walking
  virtual void AfterApplyRights();                                // 16 empty here
  virtual void ShowLookup(const Variant& P1, const Variant& P2, const Variant& P3, const Variant& P4,
                          const Variant& P5, const Variant& P6);  // 17 LATER: lookup windows
  virtual void ConfigureConnection(TComponent* Connection);       // 18 empty here
  virtual bool SaveCondition(const std::string& PropList, const std::string& SchemeName,
                             bool Flag);                                                  // 19 LATER
  virtual bool LoadCondition(const std::string& PropList, const std::string& Values);     // 20 LATER: schemes
  virtual bool RefreshConditionList();                                                    // 21 LATER: schemes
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
  // The connection to the application server and its broker (no components
  // on this platform; the form owns them).
  std::unique_ptr<TSocketConnection> MainMidas;
  std::unique_ptr<TSimpleObjectBroker> ObjBroker;

  // ---- Messages: catalogue, logs and boxes (basemsg.cpp) ----
  std::string GetMessageText(const std::string& Type, const std::string& Number);
  void ShowMessageCode(const std::string& Codes);
  void LogError(const std::string& Text);
  int ShowMessageById(const std::string& Type, const std::string& Number, TMsgDlgButtons ButtonsOverride,
                      const std::vector<std::string>& Args);
  int MessageBox(const std::string& Text, TMsgDlgType Kind, TMsgDlgButtons Buttons);
  std::string CodeLog, TextLog;  // each entry followed by "; "
  // ---- end of messages ----

  // ---- Services, lookups and the server-side library (baseservices.cpp) ----
  // ---- end of services ----

  // ---- Host data, keyboard, pages and help (basehostdata.cpp) ----
  // Host data pushed through the controller: [by name, payload].
  void ReceiveHostData(const Variant& Data);
  // ---- end of host data ----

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
  Variant CounterService, ValidatorService, LookupService;  // LATER: created with the host services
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
  // LATER: steps 8 to 10 of the start (server session).
  bool OpenServerSession();
  void ReadProgramMaster();

  std::string modulePath_;
  bool wantLog_ = false;
};

}  // namespace qz
