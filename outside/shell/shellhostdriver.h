// The shell's answers to the host object's windows (lookup window, date
// picker, phrase list) and its help calls: taken from the script's queue,
// each window written to the shell's output. Nothing queued: cancelled.
#pragma once
#include <deque>
#include <optional>
#include <ostream>

#include "hostsvc/hostdriver.h"

namespace qz {

class TShellHostDriver : public IHostDriver {
 public:
  explicit TShellHostDriver(std::ostream& out) : out_(out) {}

  void QueueRows(std::optional<std::vector<int>> rows) { rows_.push_back(std::move(rows)); }
  void QueueDate(std::string date) { dates_.push_back(std::move(date)); }
  void QueuePhrase(std::string phrase) { phrases_.push_back(std::move(phrase)); }
  int PendingAnswers() const { return int(rows_.size() + dates_.size() + phrases_.size()); }

  std::optional<std::vector<int>> ChooseRows(const LookupRequest& request,
                                             const std::vector<LookupRow>& rows) override;
  std::string ChooseDate(const std::string& initial, bool eraCalendar) override;
  std::string ChoosePhrase(const std::vector<std::string>& phrases) override;
  void OnHelp(const std::string& module, const std::string& number) override;

 private:
  std::ostream& out_;
  std::deque<std::optional<std::vector<int>>> rows_;
  std::deque<std::string> dates_, phrases_;
};

}  // namespace qz
