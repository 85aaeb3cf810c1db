// The shell's script of user actions: one action a line, '#' starts a
// comment line. See README.md for the actions.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/variant.h"
#include "platform/ui/events.h"

namespace qz {

enum class ScriptOp {
  Show,         // show
  Hide,         // hide
  Set,          // set NAME TEXT           the control's Text
  Prop,         // prop NAME.PATH VALUE    any published property
  Focus,        // focus NAME
  Type,         // type TEXT               typed into the focused control
  Click,        // click NAME
  Tab,          // tab NAME                a click on the tab of that page
  Modal,        // modal BUTTON ... end    the next modal form: the steps inside, then BUTTON
  End,          // end                     closes a modal block (folded into its steps)
  Outbox,       // outbox                  the job server's notifications
  Key,          // key [ctrl+][shift+][alt+]KEY
  Answer,       // answer BUTTON           the next message box or modal form
  Lookup,       // lookup ROW[,ROW...] | lookup cancel
  Date,         // date YYYYMMDD | date cancel
  Phrase,       // phrase TEXT | phrase cancel
  Wait,         // wait                    deliver posted messages
  PutData,      // putdata VALUE
  HostMessage,  // hostmessage TYPE VALUE
  Png,          // png FILE
  Close,        // close                   the form, as its close box would
  Free,         // free                    the controller's FreeForm
  Info,         // info                    the controller's GetInfo
  Echo,         // echo TEXT
  Logs,         // logs                    the form's code log and text log
  Jobs,         // jobs                    the job server's jobs
  WaitJobs,     // wait-jobs               run the due jobs until none is left
  Preview,      // preview                 the periodic page's next runs
  DialogSet,    // dialog-set NAME TEXT    the next modal form: the control's Text
  DialogClick,  // dialog-click NAME       the next modal form: a click (ends its steps)
  Where,        // where NAME              prints where the control's middle is in its form's picture
};

struct ScriptAction {
  ScriptOp op = ScriptOp::Wait;
  int line = 0;
  std::string name;       // component (set, prop, focus, click, tab, dialog-*); "sp01/edBegin" inside another
  std::string path;       // prop: the property path below the component
  std::string text;       // UTF-8: set, type, date, phrase, png, echo, dialog-set
  Variant value;          // prop, putdata, hostmessage
  int number = 0;         // answer: the modal result; hostmessage: the type
  uint16_t key = 0;       // key
  TShiftState shift = 0;  // key
  std::vector<int> rows;  // lookup
  bool cancel = false;    // lookup, date, phrase
  std::vector<ScriptAction> steps;  // modal: the actions on that form, in order
};

// Parses a whole script. Returns an empty text when every line is good;
// otherwise "<source>:<line>: <what is wrong>" for the first bad line.
std::string ParseScript(std::string_view text, const std::string& source, std::vector<ScriptAction>& out);

// "F2", "ctrl+tab", "Ctrl+Alt+V", "enter" ... Returns false for an unknown key.
bool ParseKeySpec(std::string_view spec, uint16_t& key, TShiftState& shift);

// "OK", "Cancel", "Yes" ... (any letter case) to a modal result; 0 when unknown.
int ParseModalResultName(std::string_view name);
const char* ModalResultName(int result);

}  // namespace qz
