/*
 * Answers the host's lookup, date and phrase windows from three queues the script fills, taking
 * one answer from the front of the matching queue for each window shown, and writes one line per
 * window or help call to the shell's output. An empty queue answers as a cancel: no rows for a
 * lookup, empty text for a date or phrase.
 */
#include "shellhostdriver.h"

#include "shellvalue.h"

namespace qz {

std::optional<std::vector<int>> TShellHostDriver::ChooseRows(const LookupRequest& request,
                                                             const std::vector<LookupRow>& rows) {
  std::optional<std::vector<int>> answer;
  // Each lookup uses up one queued answer, and a queued empty answer cancels just as an empty
  // queue does.
  if (!rows_.empty()) {
    answer = rows_.front();
    rows_.pop_front();
  }
  out_ << "lookup " << request.table << " " << request.code << (request.multiple ? " multiple" : "") << ", "
       << rows.size() << " rows ->";
  if (!answer) {
    out_ << " cancel";
  } else {
    for (size_t i = 0; i < answer->size(); ++i) {
      int r = (*answer)[i];
      out_ << (i ? ", " : " ") << r;
      // Indexes are printed as queued; only one that falls within rows and has a first column adds
      // that text, so 5 against 3 rows prints just 5.
      if (r >= 0 && size_t(r) < rows.size() && !rows[r].empty()) out_ << " " << QuoteUtf8(rows[r][0]);
    }
  }
  out_ << std::endl;
  return answer;
}

std::string TShellHostDriver::ChooseDate(const std::string& initial, bool eraCalendar) {
  std::string answer;
  // An empty queued date is printed and returned as a cancel, the same as an empty queue.
  if (!dates_.empty()) {
    answer = dates_.front();
    dates_.pop_front();
  }
  out_ << "date " << QuoteUtf8(initial) << (eraCalendar ? " era" : "") << " -> "
       << (answer.empty() ? std::string("cancel") : answer) << std::endl;
  return answer;
}

std::string TShellHostDriver::ChoosePhrase(const std::vector<std::string>& phrases) {
  std::string answer;
  if (!phrases_.empty()) {
    answer = phrases_.front();
    phrases_.pop_front();
  }
  out_ << "phrase " << phrases.size() << " offered -> "
       << (answer.empty() ? std::string("cancel") : QuoteUtf8(answer)) << std::endl;
  return answer;
}

void TShellHostDriver::OnHelp(const std::string& module, const std::string& number) {
  out_ << "help " << QuoteUtf8(module) << " " << QuoteUtf8(number) << std::endl;
}

}  // namespace qz
