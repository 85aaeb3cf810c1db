// The host's windows for a person at the display: the lookup window (a list
// of the candidate rows with a filter box), the date picker (a month
// calendar) and the phrase list. They are forms of the UI model shown
// modally, so the window front end shows them and takes their input like
// any other form; what was chosen is printed as the script driver prints it.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shellhostdriver.h"

namespace qz {

class TCustomForm;

// The host's windows: answers the script queued come first, then the dialog.
class TWindowHostDriver : public TShellHostDriver {
 public:
  using TShellHostDriver::TShellHostDriver;
  std::optional<std::vector<int>> ChooseRows(const LookupRequest& request,
                                             const std::vector<LookupRow>& rows) override;
  std::string ChooseDate(const std::string& initial, bool eraCalendar) override;
  std::string ChoosePhrase(const std::vector<std::string>& phrases) override;
};

// The dialogs themselves, built but not shown (tests drive them headless).
// Each answers through its Result function once its modal showing ended.
struct TLookupDialog {
  TCustomForm* Form = nullptr;                // owned by the caller
  std::shared_ptr<std::vector<int>> Visible;  // candidate row of each list line (the filter changes it)
  std::optional<std::vector<int>> Result() const;
};
TLookupDialog BuildLookupDialog(const LookupRequest& request, const std::vector<LookupRow>& rows);

struct TDateDialog {
  TCustomForm* Form = nullptr;
  std::shared_ptr<std::string> Chosen;  // "yyyymmdd" once a day was chosen
  std::string Result() const;           // the chosen date, or empty when cancelled
};
TDateDialog BuildDateDialog(const std::string& initial);

}  // namespace qz
