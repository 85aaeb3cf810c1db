// Plain-text alert logs for failures nobody can be told about, and the
// exception report of the generator log. Writers never throw: they answer
// false when the line could not be written.
#pragma once
#include <stdexcept>
#include <string>
#include <vector>

namespace qz {

// Exceptions whose kind the exception report tells apart. ClassName is the
// text the report writes for them.
class ENamedError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  virtual const char* ClassName() const = 0;
};

// A database engine error carries the list of the engine's (code, message).
class EDBEngineError : public ENamedError {
 public:
  struct Item {
    int code;
    std::string message;
  };
  EDBEngineError(const std::string& message, std::vector<Item> errors);
  const char* ClassName() const override { return "EDBEngineError"; }
  const std::vector<Item>& Errors() const { return errors_; }

 private:
  std::vector<Item> errors_;
};

// An operating-system call failed; ErrorCode is the system's error number.
class EOSError : public ENamedError {
 public:
  EOSError(const std::string& message, int errorCode);
  const char* ClassName() const override { return "EOSError"; }
  int ErrorCode() const { return errorCode_; }

 private:
  int errorCode_;
};

// A file read or write failed; ErrorCode is the I/O error number.
class EInOutError : public ENamedError {
 public:
  EInOutError(const std::string& message, int errorCode);
  const char* ClassName() const override { return "EInOutError"; }
  int ErrorCode() const { return errorCode_; }

 private:
  int errorCode_;
};

// The class name the report writes for any exception: ClassName of the named
// kinds, otherwise the type name without its namespaces.
std::string ExceptionClassName(const std::exception& e);

// folder + "/Log/Alert_" + name + "_" + stamp (+ ".log" when the name has no
// "."); rotation "D" day, "M" month, "Y" year, anything else day.
bool WriteAlertLog(const std::string& logName, const std::string& text, const std::string& rotation);
// The same, always in the user's log folder (GetUserLogFolder), whatever
// the registry says; false when there is none.
bool WriteLocalAlertLog(const std::string& logName, const std::string& text, const std::string& rotation);
// folder + "/Log/Alert_ZENTAGenerator_" + yyyymmdd + ".log".
bool WriteGeneratorLog(const std::string& text);

// Several generator-log lines: a header naming the place, the details of the
// exception (when given) and the programmer's message (when not blank).
void ReportException(const std::exception* e, const std::string& place, const std::string& message);

// Base folder of the installation: the registry's ClientPath, else
// ServerPath, else the user's log folder (empty when there is none: nothing
// is written then, neither beside the programs nor at the root).
std::string GetInstallFolder();
// The folder of this system's logs among the user's state:
// "$XDG_STATE_HOME/qz", or "$HOME/.local/state/qz" when XDG_STATE_HOME is
// not an absolute path; empty when neither names an absolute folder.
std::string GetUserLogFolder();
// The same registry lookup, else the temporary folder, else "/tmp".
std::string GetGeneratorLogFolder();

}  // namespace qz
