// One run of a report plug-in in the shell: load the library, take the
// controller from GetController, hand it the host object, Execute with the
// run parameters, show the form, carry out the script, close, and print
// every notification, box and the result on the way.
#pragma once
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/variant.h"
#include "shelloptions.h"
#include "shellscript.h"

namespace qz {

class TDLLBaseController;
class TCustomForm;
class TShellInputDriver;
class TShellHostDriver;
class TShellServerConfig;
class TShellJobs;
class TShellWindows;

// Exit codes of erpshell.
enum : int { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

// QZ_ERP_DB, the company database the server-side libraries read, from
// --data (or the build's sample database) when it is not set already.
void SetCompanyDatabaseForLibraries(const ShellOptions& options);

// Reads and parses a script file; an empty text when it is good, else the
// error ("<file>:<line>: ..." or why the file cannot be read).
std::string LoadScriptFile(const std::string& path, std::vector<ScriptAction>& out);

class TShellSession {
 public:
  TShellSession(const ShellOptions& options, std::ostream& out, std::ostream& err);
  ~TShellSession();
  TShellSession(const TShellSession&) = delete;
  TShellSession& operator=(const TShellSession&) = delete;

  // Runs the whole session; returns the exit code.
  int Run(const std::vector<ScriptAction>& script);

 private:
  bool CreateHostObject();
  int InterfaceCodePage() const;
  bool LoadPlugin();
  bool Start();
  bool RunScript(const std::vector<ScriptAction>& script);
  void RunAction(const ScriptAction& a);
  // The steps of RunAction by kind: input to the form, answers queued for
  // boxes, dialogs and the host's windows, the job server, and the rest.
  void RunInputAction(const ScriptAction& a);
  void SetTextOf(const ScriptAction& a);
  void SetPropOf(const ScriptAction& a);
  void ClickOn(const ScriptAction& a);
  void TurnToTab(const ScriptAction& a);
  void QueueAnswer(const ScriptAction& a);
  void RunJobsAction(const ScriptAction& a);
  void PrintPreview(const ScriptAction& a);
  void RunFormAction(const ScriptAction& a);
  // The steps of a modal block, on the modal form that takes its answer.
  void RunModalSteps(TCustomForm& form, const std::vector<ScriptAction>& steps);
  void Finish();

  void OnNotify(int32_t code, TDLLBaseController* sender);
  TCustomForm* Form() const;
  TCustomForm& RequireForm(const ScriptAction& a) const;
  void Fail(const std::string& what);
  // The form's code log and text log, read by name as published properties.
  void PrintLogs(TCustomForm& form);
  // An empty text when the picture was written, else why not.
  std::string WritePng(const std::string& file);
  // The report files the plug-in's run made since the last call: printed,
  // and with --window a PDF opened in the viewer (QZ_VIEWER, else xdg-open).
  void ShowOutputs();

  ShellOptions options_;
  std::ostream& out_;
  std::ostream& err_;
  std::unique_ptr<TShellInputDriver> inputDriver_;
  std::shared_ptr<TShellHostDriver> hostDriver_;
  std::unique_ptr<TShellServerConfig> serverConfig_;
  std::unique_ptr<TShellJobs> jobs_;
  std::unique_ptr<TShellWindows> windows_;  // --window
  Variant hostObject_;
  void* library_ = nullptr;
  TDLLBaseController* controller_ = nullptr;
  bool failed_ = false;
  // A modal block's form while its steps run, and the first step that failed
  // (told once the action that opened the form returns).
  TCustomForm* modalForm_ = nullptr;
  std::string modalError_;
  // dialog-set texts waiting for the dialog-click that queues them.
  std::vector<std::pair<std::string, std::string>> dialogTexts_;
};

}  // namespace qz
