// TFormMessages: the coded messages of a condition form. A message is named
// by a type letter and a number; its text comes from the host's catalogue,
// arguments are formatted into it, and it is recorded in the form's code log
// and text log and shown in a box whose kind follows the type letter.
// The form hands it out as Messages().
#pragma once
#include <exception>
#include <string>
#include <vector>

#include "platform/ui/dialogs.h"

namespace qz {

class TfrmBaseGene;

// The box kind of a type letter and the buttons it is shown with by number.
struct TMsgKind {
  TMsgDlgType kind;
  TMsgDlgButtons buttons;
};

class TFormMessages {
 public:
  explicit TFormMessages(TfrmBaseGene& form);

  std::string GetMessageText(const std::string& Type, const std::string& Number);
  void ShowMessageCode(const std::string& Codes);
  void LogError(const std::string& Text);
  int ShowMessageById(const std::string& Type, const std::string& Number, TMsgDlgButtons ButtonsOverride,
                      const std::vector<std::string>& Args);
  int MessageBox(const std::string& Text, TMsgDlgType Kind, TMsgDlgButtons Buttons);
  // Nothing is recorded or shown while the user is cancelling.
  bool CancelIsActive() const;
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

  // The code log and the text log (the form publishes them read-only as
  // "CodeLog" and "TextLog"); each entry is followed by "; ".
  const std::string& CodeLog() const { return codeLog_; }
  const std::string& TextLog() const { return textLog_; }
  void ClearLogs();
  // Puts back logs taken before a step whose messages must leave no trace.
  void SetLogs(const std::string& Code, const std::string& Text) {
    codeLog_ = Code;
    textLog_ = Text;
  }
  // Adds Text to the text log unless it is there already.
  void NoteText(const std::string& Text);

  // Formats a catalogue text with texts: directives %s, %d, %u (with an
  // optional "index:", "-", width and ".precision") and %%. False when a
  // directive is unknown, lacks its argument or %d/%u meets a non-number.
  static bool FormatMessageText(const std::string& Format, const std::vector<std::string>& Args,
                                std::string& Out);
  // The type table: "C", "D", "E", "I", "Q", "W" exactly; any other type
  // (also a lower-case letter) is the plain box with OK.
  static TMsgKind KindOfType(const std::string& Type);

 private:
  TfrmBaseGene& form_;
  std::string codeLog_, textLog_;
};

}  // namespace qz
