#include "shellsession.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "contracts/controller.h"
#include "platform/com/dispatch.h"
#include "platform/sys/codepage.h"
#include "platform/sys/inifile.h"
#include "platform/sys/recentdocs.h"
#include "platform/sys/registry.h"
#include "platform/sys/system.h"
#include "platform/sys/textutil.h"
#include "platform/sys/verify.h"
#include "platform/ui/application.h"
#include "platform/ui/font.h"
#include "platform/ui/listbox.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/render.h"
#include "platform/ui/rtti.h"
#include "platform/ui/textdecode.h"
#include "platform/ui/uidriver.h"
#include "platform/ui/uiwarmup.h"
#include "shellinputdriver.h"
#include "shelljobs.h"
#include "shellserver.h"
#include "shellvalue.h"
#include "shellwindow.h"
#ifdef QZ_SHELL_HAVE_HOSTSVC
#include "hostsvc/hostobject.h"
#include "shellhostdriver.h"
#include "shellwindowdialogs.h"
#endif

namespace qz {

namespace {

// A failing script step, worded for the user (UTF-8).
class EScriptStep : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Messages raised inside the plug-in are byte texts of the process code page.
std::string PluginText(const std::string& bytes) {
  return CodePageToUtf8(bytes, GetProcessCodePage());
}

const char* NotifyName(int32_t code) {
  switch (code) {
    case NC_CREATED:
      return "created";
    case NC_SHOWN:
      return "shown";
    case NC_HIDDEN:
      return "hidden";
    case NC_DESTROYED:
      return "destroyed";
    case NC_EXTRA:
      return "extra";
    default:
      return "unknown";
  }
}

// The component a path names: the first part anywhere on the form, each next
// part among what the previous one owns (at any depth).
TComponent* FindComponentPath(TCustomForm& form, const std::string& path) {
  TComponent* c = nullptr;
  for (size_t p = 0; p <= path.size();) {
    size_t q = path.find('/', p);
    std::string name = path.substr(p, q == std::string::npos ? std::string::npos : q - p);
    if (!c) {
      c = TUiDriver(form).Find(name);
    } else {
      std::vector<TComponent*> stack{c};
      c = nullptr;
      while (!stack.empty() && !c) {
        TComponent* owner = stack.back();
        stack.pop_back();
        c = owner->FindComponent(name);
        stack.insert(stack.end(), owner->ComponentList().begin(), owner->ComponentList().end());
      }
    }
    if (!c || q == std::string::npos) return c;
    p = q + 1;
  }
  return c;
}

}  // namespace

void SetCompanyDatabaseForLibraries(const ShellOptions& options) {
  QZ_VERIFY(!UiWarmUpStarted(), "the environment is set before the warm-up's thread reads it");
  const char* set = std::getenv("QZ_ERP_DB");
  if (set && *set) return;
  std::string file = options.dataFile;
#ifdef QZ_SHELL_SAMPLE_DB
  if (file.empty()) file = QZ_SHELL_SAMPLE_DB;
#endif
  if (!file.empty()) setenv("QZ_ERP_DB", file.c_str(), 1);
}

std::string LoadScriptFile(const std::string& path, std::vector<ScriptAction>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot read script '" + path + "': " + std::strerror(errno);
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return "cannot read script '" + path + "'";
  return ParseScript(text.str(), path, out);
}

TShellSession::TShellSession(const ShellOptions& options, std::ostream& out, std::ostream& err)
    : options_(options), out_(out), err_(err), inputDriver_(std::make_unique<TShellInputDriver>(out)) {}

TShellSession::~TShellSession() {
  Finish();
}

void TShellSession::Fail(const std::string& what) {
  failed_ = true;
  out_.flush();
  err_ << "erpshell: " << what << std::endl;
}

int TShellSession::Run(const std::vector<ScriptAction>& script) {
  if (options_.window) {
    // Before anything is loaded: without a display there is nothing to do.
    windows_ = std::make_unique<TShellWindows>(out_);
    std::string error = windows_->Open();
    if (!error.empty()) {
      Fail("--window: " + error);
      return kExitUsage;
    }
    inputDriver_ = std::make_unique<TWindowInputDriver>(out_, *windows_);
  }
  // The environment is complete before the first thread starts: changing
  // it while another thread reads it (the font library's parser does) can
  // make that thread read freed memory.
  SetCompanyDatabaseForLibraries(options_);
  if (!options_.registry.empty()) SetRegistryFile(options_.registry);
  // Fonts get ready while the host object is made and the plug-in loaded,
  // in the character set of the interface's code page; the run's end waits
  // for the warm-up's thread.
  const int ui = InterfaceCodePage();
  TUiWarmUp uiWarmUp(ui == 936 || ui == 950 ? ui : 0);
  if (!options_.server.empty()) {
    std::string host;
    int port = 0;
    ParseServerSpec(options_.server, host, port);  // checked with the arguments
    serverConfig_ = std::make_unique<TShellServerConfig>();
    std::string error = serverConfig_->Create(GetRegistryFile(), host, port);
    if (!error.empty()) {
      Fail("--server: " + error);
      return kExitFailed;
    }
    SetRegistryFile(serverConfig_->RegistryFile());
    out_ << "server " << host << ":" << port << std::endl;
  }
  InitUiCoreClasses();
  TDriverScope scope(inputDriver_.get());
  if (!CreateHostObject() || !LoadPlugin()) return kExitFailed;
  if (Start()) {
    if (!options_.png.empty()) {
      std::string error = WritePng(options_.png);
      if (!error.empty()) Fail(error);
    }
    if (!failed_) RunScript(script);
    // A person takes over: the loop ends when no form is shown any more.
    if (!failed_ && windows_) {
      try {
        windows_->Run([this] {
          ShowOutputs();
          return false;
        });
      } catch (const std::exception& e) {
        Fail("window: " + PluginText(e.what()));
      }
    }
  }
  // As a user ends the work: close a form that is still there, then the
  // controller goes (and frees whatever the form left behind).
  try {
    Application().ProcessMessages();
    if (controller_ && !controller_->IsIdle()) {
      if (TCustomForm* f = Form()) {
        out_ << "closing the form" << std::endl;
        f->Close();
        Application().ProcessMessages();
      }
    }
  } catch (const std::exception& e) {
    Fail("closing the form: " + PluginText(e.what()));
  }
  Finish();
  return failed_ ? kExitFailed : kExitOk;
}

// The client's interface code page, as its configuration gives it (the
// system's, normalised, when it names none).
int TShellSession::InterfaceCodePage() const {
  const int system = GetProcessCodePage() == 936 || GetProcessCodePage() == 950 ? GetProcessCodePage() : 437;
  const std::string folder = ConfiguredClientPath(GetRegistryFile());
  if (folder.empty()) return system;
  const std::string ui =
      Trim(TIniFile(folder + "QuorvaneC.ini").ReadString("CodePage", "UICodePage", ""), " \t");
  return ui == "936" ? 936 : ui == "950" ? 950 : ui.empty() ? system : 437;
}

bool TShellSession::CreateHostObject() {
#ifdef QZ_SHELL_HAVE_HOSTSVC
  if (windows_)
    hostDriver_ = std::make_shared<TWindowHostDriver>(out_);
  else
    hostDriver_ = std::make_shared<TShellHostDriver>(out_);
  HostConfig config;
  config.databasePath = options_.dataFile.empty() ? std::string(QZ_SHELL_SAMPLE_DB) : options_.dataFile;
  config.userId = options_.user;
  config.companyId = options_.company;
  config.driver = hostDriver_;
  config.uiCodePage = InterfaceCodePage();
  if (!FileExists(config.databasePath)) {
    Fail("company database '" + config.databasePath + "' not found (--data FILE)");
    return false;
  }
  try {
    hostObject_ = Variant(qz::CreateHostObject(config));
  } catch (const std::exception& e) {
    Fail(std::string("host object: ") + e.what());
    return false;
  }
#else
  // Without the host services only what the form asks first is there.
  auto host = std::make_shared<TAutoObject>("HostObject");
  host->AddProperty("VersionType", [] { return Variant(1); });
  host->AddProperty("ProductID", [] { return Variant(3); });
  hostObject_ = Variant(DispatchPtr(host));
  out_ << "host object: VersionType and ProductID only (the host services are not built)" << std::endl;
#endif
  return true;
}

bool TShellSession::LoadPlugin() {
  if (!FileExists(options_.plugin)) {
    Fail("plug-in '" + options_.plugin + "' not found");
    return false;
  }
  library_ = LoadLibrary(options_.plugin);
  if (!library_) {
    Fail("cannot load plug-in '" + options_.plugin + "': " + GetLastLibraryError());
    return false;
  }
  auto getController = reinterpret_cast<TGetControllerProc>(GetProcAddress(library_, "GetController"));
  if (!getController) {
    Fail("plug-in '" + options_.plugin + "' has no export GetController");
    return false;
  }
  try {
    controller_ = getController();
  } catch (const std::exception& e) {
    Fail("GetController: " + PluginText(e.what()));
    return false;
  }
  if (!controller_) {
    Fail("GetController gave no controller");
    return false;
  }
  out_ << "loaded " << GetModuleFileName(library_) << std::endl;
  controller_->HostObject = hostObject_;
  controller_->OnNotify =
      TCtrlNotifyEvent([this](int32_t code, TDLLBaseController* sender) { OnNotify(code, sender); }, this);
  return true;
}

void TShellSession::OnNotify(int32_t code, TDLLBaseController* sender) {
  out_ << "notify " << code << " " << NotifyName(code) << std::endl;
  if (code == NC_DESTROYED && sender) {
    out_ << "ResultCode " << sender->ResultCode << std::endl;
    out_ << "ResultData " << FormatValue(sender->ResultData) << std::endl;
  }
}

bool TShellSession::Start() {
  // [user, company, database, host window, host value]: texts travel wide,
  // the shell has no window of its own (0).
  Variant params = VarArrayOf({Variant(Utf8ToWide(options_.user)), Variant(Utf8ToWide(options_.company)),
                               Variant(Utf8ToWide(options_.database)), Variant(0), Variant()});
  int32_t result = -1;
  try {
    result = controller_->Execute(params);
  } catch (const std::exception& e) {
    Fail("Execute: " + PluginText(e.what()));
    return false;
  }
  out_ << "execute " << result << std::endl;
  if (result != 0) {
    // What the form recorded says why it did not start.
    if (TCustomForm* f = Form()) PrintLogs(*f);
    // The form may have posted itself a close; let it go before reporting.
    Application().ProcessMessages();
    Fail("the report did not start (Execute answered " + std::to_string(result) + ")");
    return false;
  }
  try {
    out_ << "version " << QuoteUtf8(WideToUtf8(controller_->GetVersion())) << std::endl;
    controller_->SetVisible(kWordTrue);
    Application().ProcessMessages();
  } catch (const std::exception& e) {
    Fail("showing the form: " + PluginText(e.what()));
    return false;
  }
  if (controller_->GetVisible() == kWordFalse) out_ << "the form is not visible" << std::endl;
  return true;
}

void TShellSession::PrintLogs(TCustomForm& form) {
  if (!HasProperty(&form, "CodeLog") || !HasProperty(&form, "TextLog")) {
    out_ << "logs: the form keeps none" << std::endl;
    return;
  }
  out_ << "codelog " << QuoteUtf8(PluginText(GetStrPropByName(&form, "CodeLog"))) << std::endl;
  out_ << "textlog " << QuoteUtf8(PluginText(GetStrPropByName(&form, "TextLog"))) << std::endl;
}

TCustomForm* TShellSession::Form() const {
  if (!controller_ || controller_->IsIdle()) return nullptr;
  return dynamic_cast<TCustomForm*>(Application().FindControl(controller_->GetHandle()));
}

TCustomForm& TShellSession::RequireForm(const ScriptAction& a) const {
  if (modalForm_) return *modalForm_;
  TCustomForm* f = Form();
  if (!f) throw EScriptStep("there is no form any more");
  return *f;
}

std::string TShellSession::WritePng(const std::string& file) {
  TCustomForm* f = Form();
  if (!f) return "no form to draw into '" + file + "'";
  if (!RenderToPng(*f, file)) return "cannot write '" + file + "'";
  out_ << "png " << file << std::endl;
  return {};
}

bool TShellSession::RunScript(const std::vector<ScriptAction>& script) {
  for (const ScriptAction& a : script) {
    try {
      RunAction(a);
      // A modal block's step that failed inside the form's own handler.
      if (!modalError_.empty()) throw EScriptStep(modalError_);
    } catch (const EScriptStep& e) {
      Fail(options_.script + ":" + std::to_string(a.line) + ": " + e.what());
      return false;
    } catch (const std::exception& e) {
      Fail(options_.script + ":" + std::to_string(a.line) + ": " + PluginText(e.what()));
      return false;
    }
  }
  if (int n = inputDriver_->PendingAnswers()) out_ << "unused box answers " << n << std::endl;
#ifdef QZ_SHELL_HAVE_HOSTSVC
  if (int n = hostDriver_->PendingAnswers()) out_ << "unused window answers " << n << std::endl;
#endif
  return true;
}

void TShellSession::RunModalSteps(TCustomForm& form, const std::vector<ScriptAction>& steps) {
  TCustomForm* outer = modalForm_;
  modalForm_ = &form;
  TWeakRef<TCustomForm> alive(&form);
  for (const ScriptAction& step : steps) {
    if (!modalError_.empty()) break;
    if (!alive) {
      modalError_ = "line " + std::to_string(step.line) + ": the modal form is gone";
      break;
    }
    try {
      RunAction(step);
    } catch (const std::exception& e) {
      // The error cannot pass through the plug-in's handler that opened the
      // form: it is told when that action returns.
      modalError_ = "line " + std::to_string(step.line) + ": " + PluginText(e.what());
    }
  }
  modalForm_ = outer;
}

namespace {

// Keys and clicks go to the active form, as they would on screen.
void ActivateForInput(TCustomForm& f) {
  if (!f.Visible()) throw EScriptStep("the form is hidden");
  if (Application().ActiveForm() != &f) Application().ActivateForm(&f);
}

TComponent* ScriptComponent(TCustomForm& f, const ScriptAction& a) {
  TComponent* c = FindComponentPath(f, a.name);
  if (!c) throw EScriptStep("no component named '" + a.name + "' on the form");
  return c;
}

}  // namespace

void TShellSession::RunAction(const ScriptAction& a) {
  switch (a.op) {
    case ScriptOp::Show:
      controller_->SetVisible(kWordTrue);
      break;
    case ScriptOp::Hide:
      controller_->SetVisible(kWordFalse);
      break;
    case ScriptOp::Set:
    case ScriptOp::Prop:
    case ScriptOp::Focus:
    case ScriptOp::Type:
    case ScriptOp::Click:
    case ScriptOp::Tab:
    case ScriptOp::Key:
    case ScriptOp::Where:
      RunInputAction(a);
      break;
    case ScriptOp::Answer:
    case ScriptOp::Modal:
    case ScriptOp::DialogSet:
    case ScriptOp::DialogClick:
    case ScriptOp::Lookup:
    case ScriptOp::Date:
    case ScriptOp::Phrase:
      QueueAnswer(a);
      break;
    case ScriptOp::End:
    case ScriptOp::Wait:
      break;
    case ScriptOp::Outbox:
    case ScriptOp::Jobs:
    case ScriptOp::WaitJobs:
      RunJobsAction(a);
      break;
    case ScriptOp::Preview:
    case ScriptOp::PutData:
    case ScriptOp::HostMessage:
    case ScriptOp::Png:
    case ScriptOp::Close:
    case ScriptOp::Free:
    case ScriptOp::Info:
    case ScriptOp::Echo:
    case ScriptOp::Logs:
      RunFormAction(a);
      break;
  }
  // Back in the message loop, as after any user action.
  Application().ProcessMessages();
  ShowOutputs();
}

void TShellSession::SetTextOf(const ScriptAction& a) {
  TComponent* c = ScriptComponent(RequireForm(a), a);
  TPropResult r = SetPropValue(c, "Text", Variant(ScreenBytes(c, a.text)));
  // Memos and spin edits publish no "Text"; their text is set as a user
  // would type it over the whole content.
  if (r != TPropResult::Ok && !HasProperty(c, "Text")) {
    if (auto* control = dynamic_cast<TControl*>(c)) {
      control->SetText(ScreenBytes(c, a.text));
      r = TPropResult::Ok;
    }
  }
  if (r != TPropResult::Ok)
    throw EScriptStep("cannot set the text of '" + a.name + "': " + PropResultName(r));
}

void TShellSession::SetPropOf(const ScriptAction& a) {
  TObject* obj = ScriptComponent(RequireForm(a), a);
  std::string path = a.path;
  for (size_t dot; (dot = path.find('.')) != std::string::npos; path.erase(0, dot + 1)) {
    obj = GetObjectPropByName(obj, path.substr(0, dot));
    if (!obj) throw EScriptStep("no object property '" + path.substr(0, dot) + "' on the way to " + a.path);
  }
  TPropResult r = SetPropValue(obj, path, a.value);
  if (r != TPropResult::Ok)
    throw EScriptStep("cannot set " + a.name + "." + a.path + ": " + PropResultName(r));
}

void TShellSession::ClickOn(const ScriptAction& a) {
  TCustomForm& f = RequireForm(a);
  TComponent* c = ScriptComponent(f, a);
  if (auto* control = dynamic_cast<TControl*>(c)) {
    // In its middle, through the form's hit test, as the mouse would.
    ActivateForInput(f);
    TPoint centre =
        f.ScreenToClient(control->ClientToScreen(TPoint{control->Width() / 2, control->Height() / 2}));
    TWeakRef<TControl> target(control);
    TControl* hit = Application().ClickAt(&f, centre);
    if (hit != target.Get() && !(hit && target && hit->Owner() == target.Get()))
      out_ << "click " << a.name << " reached " << (hit ? hit->Name() : std::string("nothing")) << std::endl;
  } else if (!c->UserClick()) {
    // A menu item is there to click only while its menu is open.
    out_ << "click " << a.name << " reached nothing" << std::endl;
  }
}

void TShellSession::TurnToTab(const ScriptAction& a) {
  // As the mouse on the page's tab: the page control asks its change
  // handlers, as when a user turns the page.
  TCustomForm& f = RequireForm(a);
  auto* sheet = dynamic_cast<TTabSheet*>(ScriptComponent(f, a));
  if (!sheet || !sheet->PageControl()) throw EScriptStep("'" + a.name + "' is not a page of a page control");
  TPageControl* pages = sheet->PageControl();
  const int index = sheet->TabIndex();
  if (index < 0) throw EScriptStep("the tab of '" + a.name + "' is not shown");
  ActivateForInput(f);
  const TRect r = pages->TabRect(index);
  Application().ClickAt(
      &f, f.ScreenToClient(pages->ClientToScreen(TPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2})));
  if (pages->ActivePage() != sheet)
    out_ << "tab " << a.name << " stayed on "
         << (pages->ActivePage() ? pages->ActivePage()->Name() : std::string("no page")) << std::endl;
}

void TShellSession::RunInputAction(const ScriptAction& a) {
  switch (a.op) {
    case ScriptOp::Set:
      SetTextOf(a);
      break;
    case ScriptOp::Prop:
      SetPropOf(a);
      break;
    case ScriptOp::Focus: {
      TCustomForm& f = RequireForm(a);
      auto* control = dynamic_cast<TWinControl*>(ScriptComponent(f, a));
      if (!control) throw EScriptStep("'" + a.name + "' cannot take the focus");
      ActivateForInput(f);
      control->SetFocus();
      break;
    }
    case ScriptOp::Type:
      ActivateForInput(RequireForm(a));
      Application().TypeText(ScreenBytes(Application().FocusedControl(), a.text));
      break;
    case ScriptOp::Click:
      ClickOn(a);
      break;
    case ScriptOp::Tab:
      TurnToTab(a);
      break;
    case ScriptOp::Key:
      ActivateForInput(RequireForm(a));
      Application().PressKey(a.key, a.shift);
      break;
    case ScriptOp::Where: {
      // The control's middle in the picture of its form (frame and caption
      // bar included): where a pointer goes to click it.
      TCustomForm& f = RequireForm(a);
      auto* control = dynamic_cast<TControl*>(ScriptComponent(f, a));
      if (!control) throw EScriptStep("'" + a.name + "' is not a control");
      const TPoint p = control->ClientToScreen(TPoint{control->Width() / 2, control->Height() / 2});
      out_ << "where " << a.name << " " << p.X - f.Left() << " " << p.Y - f.Top() << std::endl;
      break;
    }
    default:
      break;
  }
}

void TShellSession::QueueAnswer(const ScriptAction& a) {
  switch (a.op) {
    case ScriptOp::Answer:
      inputDriver_->AnswerBox(a.number);
      break;
    case ScriptOp::Modal: {
      // Queued like an answer: the next modal form runs the block's steps,
      // then ends with the button (unless a step closed it).
      std::vector<ScriptAction> steps = a.steps;
      const TModalResult button = a.number;
      inputDriver_->Next().Do([this, steps, button](TCustomForm& f) {
        TWeakRef<TCustomForm> alive(&f);
        RunModalSteps(f, steps);
        if (alive && f.ModalResult() == mrNone) f.SetModalResult(button);
      });
      break;
    }
    case ScriptOp::DialogSet:
      // Texts for the next modal form, gathered until the click that ends
      // its steps queues them as one answer.
      dialogTexts_.emplace_back(a.name, a.text);
      break;
    case ScriptOp::DialogClick: {
      TModalAnswer& answer = inputDriver_->Next();
      for (const auto& entry : dialogTexts_)
        answer.Do([name = entry.first, text = entry.second](TCustomForm& form) {
          if (TComponent* c = FindComponentPath(form, name))
            SetPropValue(c, "Text", Variant(ScreenBytes(c, text)));
        });
      answer.Click(a.name);
      dialogTexts_.clear();
      break;
    }
    default:
#ifdef QZ_SHELL_HAVE_HOSTSVC
      if (a.op == ScriptOp::Lookup)
        hostDriver_->QueueRows(a.cancel ? std::nullopt : std::optional<std::vector<int>>(a.rows));
      else if (a.op == ScriptOp::Date)
        hostDriver_->QueueDate(a.cancel ? std::string() : a.text);
      else
        hostDriver_->QueuePhrase(a.cancel ? std::string() : a.text);
      break;
#else
      throw EScriptStep("the host's windows need the host services, which are not built");
#endif
  }
}

void TShellSession::RunJobsAction(const ScriptAction& a) {
  // The form's job server: in process, or the one --server names.
  if (!jobs_) jobs_ = std::make_unique<TShellJobs>(options_.server);
  if (a.op == ScriptOp::Outbox) {
    jobs_->ListOutbox(out_);
  } else if (a.op == ScriptOp::Jobs) {
    jobs_->List(out_);
  } else {
    const int ran = jobs_->RunDueJobs();
    out_ << "wait-jobs " << ran << " run" << std::endl;
    // The queue's files are in its job list, not the user's to open now.
    TakeRecentDocuments();
  }
}

void TShellSession::PrintPreview(const ScriptAction& a) {
  // The periodic page's list of the next runs, recomputed first.
  TCustomForm& f = RequireForm(a);
  const TMethod refresh = f.MethodAddress("RefreshPreview");
  if (!refresh.Code) throw EScriptStep("the form has no periodic page");
  TNotifyEvent::FromMethod(refresh)(&f);
  auto* list = dynamic_cast<TCustomListBox*>(f.FindComponent("lstPreview"));
  if (!list) throw EScriptStep("the form has no preview of the next runs");
  for (int i = 0; i < list->Items()->Count(); ++i)
    out_ << "preview " << QuoteUtf8(CodePageToUtf8(list->Items()->Strings(i), GetProcessCodePage()))
         << std::endl;
}

void TShellSession::RunFormAction(const ScriptAction& a) {
  switch (a.op) {
    case ScriptOp::Preview:
      PrintPreview(a);
      break;
    case ScriptOp::PutData:
      out_ << "putdata -> " << controller_->PutData(a.value) << std::endl;
      break;
    case ScriptOp::HostMessage:
      out_ << "hostmessage " << a.number << " -> " << controller_->HostMessage(a.number, 0, a.value)
           << std::endl;
      break;
    case ScriptOp::Png: {
      // Inside a modal block, the picture of the modal form.
      TCustomForm& f = RequireForm(a);
      if (&f != Form()) {
        if (!RenderToPng(f, a.text)) throw EScriptStep("cannot write '" + a.text + "'");
        out_ << "png " << a.text << std::endl;
        break;
      }
      std::string error = WritePng(a.text);
      if (!error.empty()) throw EScriptStep(error);
      break;
    }
    case ScriptOp::Close:
      RequireForm(a).Close();
      break;
    case ScriptOp::Free:
      controller_->FreeForm();
      break;
    case ScriptOp::Info: {
      Variant info;
      int32_t r = controller_->GetInfo(info);
      out_ << "info " << r << " " << FormatValue(info) << std::endl;
      break;
    }
    case ScriptOp::Echo:
      out_ << a.text << std::endl;
      break;
    case ScriptOp::Logs:
      PrintLogs(RequireForm(a));
      break;
    default:
      break;
  }
}

void TShellSession::ShowOutputs() {
  for (const std::string& path : TakeRecentDocuments()) {
    out_ << "output " << path << std::endl;
    if (!windows_ || LowerAscii(ExtractFileExt(path)) != ".pdf") continue;
    const char* viewer = std::getenv("QZ_VIEWER");
    std::vector<std::string> argv = viewer && *viewer ? SplitCommandLine(viewer) : std::vector<std::string>{};
    if (argv.empty()) argv = {"xdg-open"};
    argv.push_back(path);
    if (int error = SpawnDetached(argv))
      out_ << "cannot open " << path << " with " << argv[0] << ": " << std::strerror(error) << std::endl;
    else
      out_ << "opened " << path << " with " << argv[0] << std::endl;
  }
}

void TShellSession::Finish() {
  jobs_.reset();
  // The controller first, while the library is loaded: a form it still holds
  // is freed and reported (304) from its destructor.
  if (controller_) {
    // The form goes first, through the controller's own call, so that a
    // failure while it is freed is reported; freeing the controller itself
    // then cannot fail (its destructor does not throw).
    try {
      controller_->FreeForm();
    } catch (const std::exception& e) {
      Fail("freeing the form: " + PluginText(e.what()));
    }
    delete std::exchange(controller_, nullptr);
  }
  hostObject_.Clear();
  if (library_) {
    // Whatever the plug-in left (forms it never freed) goes while its code is
    // still loaded. The library itself stays until the process ends: the
    // shared runtime keeps its class records.
    Application().Reset();
    library_ = nullptr;
  }
}

}  // namespace qz
