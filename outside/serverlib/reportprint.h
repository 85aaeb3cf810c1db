// Direct print of a finished report file through the print service (CUPS):
// to the default printer, or a clear refusal when none is configured or the
// service cannot be reached. Every call is bounded by a timeout.
#pragma once
#include <string>

namespace qz {

// Sends the PDF file to the default printer and answers the printer's name;
// raises EReportError with the reason when it cannot.
std::string PrintReportFile(const std::string& fileName, const std::string& title);

}  // namespace qz
