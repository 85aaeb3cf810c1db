// The input driver that answers the host's modal windows (lookup window,
// date picker, phrase list) and receives help requests. The shell installs
// its script or interactive driver; without one every window is cancelled.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace qz {

// What a lookup window was asked for. Texts are UTF-8.
struct LookupRequest {
  std::string table;                   // lookup name, e.g. "INVMB"
  std::string code;                    // lookup parameter, e.g. "11"
  bool multiple = false;               // several rows may be chosen
  std::string extraText;               // the caller's extra text (what was typed)
  std::vector<std::string> keyValues;  // as bound to the query
  std::vector<std::string> columns;    // column names of the candidate rows
};

using LookupRow = std::vector<std::string>;  // one candidate row as texts (UTF-8)

class IHostDriver {
 public:
  virtual ~IHostDriver() = default;
  // Indexes (from 0) of the chosen candidate rows; nullopt cancels.
  virtual std::optional<std::vector<int>> ChooseRows(const LookupRequest& request,
                                                     const std::vector<LookupRow>& rows) = 0;
  // The chosen date "yyyymmdd", or empty to cancel.
  virtual std::string ChooseDate(const std::string& initial, bool eraCalendar) = 0;
  // The chosen (or typed) phrase, or empty to cancel.
  virtual std::string ChoosePhrase(const std::vector<std::string>& phrases) = 0;
  virtual void OnHelp(const std::string& module, const std::string& number) = 0;
};

}  // namespace qz
