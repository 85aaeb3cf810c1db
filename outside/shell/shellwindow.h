// erpshell --window: the forms on an X display. Each visible top-level form
// (and every modal form, message box and host dialog, which are forms too)
// gets an X window of its size, titled with its caption and painted from
// the form's own rendering. Mouse and keyboard go into the UI model through
// the application's routing; the model stays where the behaviour lives.
#pragma once
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "platform/ui/inputdriver.h"
#include "shellinputdriver.h"

namespace qz {

class TShellWindows : public TInputDriver {
 public:
  explicit TShellWindows(std::ostream& out);
  ~TShellWindows() override;
  TShellWindows(const TShellWindows&) = delete;
  TShellWindows& operator=(const TShellWindows&) = delete;

  // Connects to the display ($DISPLAY, or the name given). An empty text
  // when it worked, else why not.
  std::string Open(const std::string& display = "");
  bool IsOpen() const;

  // A modal form or box runs its own loop on the display's events until it
  // has a result, is hidden or is gone.
  void ModalForm(TCustomForm& form) override;
  // The main loop: events until no form is shown any more (or `done`).
  void Run(const std::function<bool()>& done = {});
  // Brings every window in line with the model and paints what changed
  // (exposed for the loop's callers, e.g. before a long operation).
  void Sync();

  // Painting statistics: windows' pixels sent to the display since start.
  long PixelsSent() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Modal forms and boxes: answers the script queued come first, then the
// person answers them in their window (the live driver's own loop).
class TWindowInputDriver : public TShellInputDriver {
 public:
  TWindowInputDriver(std::ostream& out, TInputDriver& live) : TShellInputDriver(out), live_(live) {}
  void ModalForm(TCustomForm& form) override;

 private:
  TInputDriver& live_;
};

}  // namespace qz
