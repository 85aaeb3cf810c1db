// What a condition form runs with: the controller's run parameters and the
// program it is the form of (plain values), and the rest of the form's own
// state, which the form keeps in a TConditionFormState.
#pragma once
#include <string>
#include <vector>

#include "platform/com/variant.h"
#include "platform/ui/control.h"

namespace qz {

// The host's automation object (the controller hands it over) and run
// parameters 0..4: user, company, database, the shell's window and an
// extra value the host passes through.
struct TRunParams {
  Variant HostObject;
  std::string UserId, CompanyId, DatabaseName;
  int HostWindow = 0;
  Variant Extra;
};

// The program (InitProgramSettings): id in upper case, its server class
// ("<id>S.Class1"), its name from the program master, the caption's base
// and the tag shown in brackets (system setting KRN002), the host's version
// text, version type and product, and the kind of program ("R" a report
// unless a descendant says otherwise).
struct TProgramInfo {
  std::string Id, ServerClassName, Name, CaptionBase, CaptionTag, VersionText;
  int VersionType = 0, ProductId = 0;
  std::string Kind;
};

// What the host pushed last (the form's ReceiveHostData) and how it asked:
// values by name or by position, a submit after them, the request number
// shown after a submit.
struct THostPush {
  Variant Data;
  bool ByName = false, AutoSubmit = false, ShowRequestNumber = false;
};

// The shape of the request the form builds: the option slots at the end of
// the option arrays that belong to the framework's classes, the number of
// option slots (the form's SetOptionCount) and of environment entries, the
// last request parameters built ([environment, captions, values]) and
// element 10 of the server-library run array (GetOptionCaptions sets 1,
// the report form clears it after a request).
struct TRequestShape {
  int ReservedOptions = 0, OptionCount = 0, EnvironmentCount = 0;
  Variant Params;
  int RunFormFlag = 0;
};

class TfrmBaseGene;

// The condition form's state (names as used throughout the condition-form
// framework). Getters are named as the state is; a setter exists where the
// state is written from outside the form (the controller, its units,
// descendants, a test setting up its case). The form reads and writes the
// fields themselves; nobody else does.
class TConditionFormState {
 public:
  const TRunParams& RunParams() const { return run_; }
  TRunParams& RunParams() { return run_; }
  const TProgramInfo& Program() const { return program_; }
  TProgramInfo& Program() { return program_; }
  const TRequestShape& Request() const { return request_; }
  TRequestShape& Request() { return request_; }
  const THostPush& Pushed() const { return pushed_; }
  THostPush& Pushed() { return pushed_; }
  // The application server's dispatch object (Connect), and whether it was
  // made through COM in this process.
  const Variant& ServerObject() const { return serverObject_; }
  void SetServerObject(const Variant& Server) { serverObject_ = Server; }
  bool ServerByCOM() const { return serverByCOM_; }
  // Copied to the controller when the form goes: 0 none, 1 submitted,
  // 2 cancelled, and the data of the result.
  int ResultCode() const { return resultCode_; }
  const Variant& ResultData() const { return resultData_; }
  // Bit value 4 asks for the lookup service.
  int ServiceFlags() const { return serviceFlags_; }
  void SetServiceFlags(int Flags) { serviceFlags_ = Flags; }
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
  // Controls on which Enter moves to the next page (descendants add theirs).
  const std::vector<TWeakRef<TControl>>& SpecialControls() const { return specialControls_; }
  void AddSpecialControl(TControl* Control) { specialControls_.emplace_back(Control); }
  bool WantLog() const { return wantLog_; }
  void SetWantLog(bool v) { wantLog_ = v; }

 protected:
  // State only descendants set: the result of a submit or a report action
  // and the Enter-moves controls (rebuilt when a descendant's conditions
  // change).
  void SetResultCode(int Code) { resultCode_ = Code; }
  void SetResultData(const Variant& Data) { resultData_ = Data; }
  void ClearSpecialControls() { specialControls_.clear(); }

 private:
  friend class TfrmBaseGene;
  TRunParams run_;
  TProgramInfo program_;
  TRequestShape request_;
  THostPush pushed_;
  std::string modulePath_;
  Variant serverObject_, resultData_;
  bool serverByCOM_ = false, changingPage_ = false, validationFailed_ = false, systemPageReady_ = false;
  bool wantLog_ = false;
  int resultCode_ = 0, serviceFlags_ = 0;
  TWeakRef<TControl> lastFocused_;
  std::vector<TWeakRef<TControl>> specialControls_;
};

}  // namespace qz
