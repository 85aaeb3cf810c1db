// What the plug-in requires of the outside: the host object the shell hands
// over, its counter, validator and lookup services, and the job server. Each
// wrapper is one late-bound call, with the names and argument order the
// other side answers to. They raise what the call raises (EOleError, or
// EVariantError for an answer of the wrong kind): callers guard them with
// HostCall and turn a failure into an empty answer where the form's rules
// say so.
//
// Header-only on purpose: the forms make these calls, and a declared
// interface is no implementation they would depend on.
#pragma once
#include <optional>
#include <string>
#include <type_traits>

#include "platform/com/dispatch.h"
#include "platform/com/variant.h"

namespace qz {

// Runs one call (or a few that stand or fall together) on the other side
// and answers its result, or nothing when the call failed the way such calls
// fail: an automation error (EOleError: unknown name, wrong arguments, the
// callee raised, the connection broke) or an answer of the wrong kind
// (EVariantError). Anything else is a fault of this side and passes on. A
// call without a result answers true when it went through.
template <class F>
auto HostCall(F&& call) {
  using R = std::invoke_result_t<F&>;
  if constexpr (std::is_void_v<R>) {
    try {
      call();
      return true;
    } catch (const EOleError&) {
    } catch (const EVariantError&) {
    }
    return false;
  } else {
    try {
      return std::optional<R>(call());
    } catch (const EOleError&) {
    } catch (const EVariantError&) {
    }
    return std::optional<R>();
  }
}

// ---- host object -------------------------------------------------------------

inline int HostVersionType(const Variant& host) {
  return GetProperty(host, "VersionType").AsInt();
}
// A failing call counts as product 3 (the caller decides; see InitServices).
inline int HostProductID(const Variant& host) {
  return GetProperty(host, "ProductID").AsInt();
}
inline Variant HostCounterService(const Variant& host) {
  return GetProperty(host, "Com_Counter");
}
inline Variant HostValidatorService(const Variant& host) {
  return GetProperty(host, "Com_Validator");
}
inline Variant HostLookupService(const Variant& host) {
  return GetProperty(host, "Com_F2Window");
}
// type letter ("E", "I" ...), six-digit number -> the text, in the database's
// code page.
inline Variant HostGetMessage(const Variant& host, const std::string& type, const std::string& number) {
  return CallMethod(host, "GetMessage", {Variant(type), Variant(number)});
}
// [module code, help number].
inline void HostCallHelp(const Variant& host, const std::string& moduleCode, const std::string& helpNumber) {
  CallMethod(host, "CallHelp", {VarArrayOf({Variant(moduleCode), Variant(helpNumber)})});
}
// [library file name in lower case] -> the file-list entry of that file.
inline Variant HostGetFileList(const Variant& host, const std::string& libraryFileLower) {
  return CallMethod(host, "GetFileList", {VarArrayOf({Variant(libraryFileLower)})});
}

// ---- counter service ---------------------------------------------------------

// A two-row array: row 0 the setting names, row 1 their values.
inline Variant CounterGetSysInfo(const Variant& counter, Variant& companyId) {
  return CallMethod(counter, "GetSysInfo", std::vector<DispArg>{ByRef(companyId)});
}
// name (upper case), key values (by reference), [company id, database name].
inline Variant CounterGetCounter(const Variant& counter, const std::string& nameUpper, Variant& keyValues,
                                 const std::string& companyId, const std::string& databaseName) {
  return CallMethod(counter, "GetCounter",
                    std::vector<DispArg>{ByVal(Variant(nameUpper)), ByRef(keyValues),
                                         ByVal(VarArrayOf({Variant(companyId), Variant(databaseName)}))});
}

// ---- validator service -------------------------------------------------------

// (table, check code, database, key values, result), all by reference: true
// when found, and the record in result.
inline bool ValidatorCheckValue(const Variant& validator, Variant& table, Variant& checkCode,
                                Variant& database, Variant& keyValues, Variant& result) {
  return CallMethod(validator, "CheckValue",
                    std::vector<DispArg>{ByRef(table), ByRef(checkCode), ByRef(database), ByRef(keyValues),
                                         ByRef(result)})
      .AsBool();
}
inline bool ValidatorQueryData(const Variant& validator, Variant& table, Variant& checkCode,
                               Variant& database, Variant& keyValues, Variant& result) {
  return CallMethod(validator, "QueryData",
                    std::vector<DispArg>{ByRef(table), ByRef(checkCode), ByRef(database), ByRef(keyValues),
                                         ByRef(result)})
      .AsBool();
}
inline void ValidatorSetProductID(const Variant& validator, int productId) {
  SetProperty(validator, "ProductID", Variant(productId));
}
inline void ValidatorSetBaseLimited(const Variant& validator, const std::string& limits) {
  SetProperty(validator, "BaseLimited", Variant(limits));
}

// ---- lookup service ----------------------------------------------------------

// The 19-element lookup array -> the chosen row or rows.
inline Variant LookupF2GetData(const Variant& lookup, const Variant& request) {
  return CallMethod(lookup, "F2GetData", {request});
}
// [era calendar flag, initial date "yyyymmdd", database name] -> the chosen
// date, empty when cancelled.
inline Variant LookupShowInputDay(const Variant& lookup, bool eraCalendar, const std::string& initialYmd,
                                  const std::string& databaseName) {
  return CallMethod(lookup, "ShowInputDay",
                    {VarArrayOf({Variant(eraCalendar), Variant(initialYmd), Variant(databaseName)})});
}
// user id, database name (by reference), window handle -> the chosen phrase.
inline Variant LookupGetPhrase(const Variant& lookup, Variant& userId, Variant& databaseName,
                               int windowHandle) {
  return CallMethod(lookup, "GetPhrase",
                    std::vector<DispArg>{ByRef(userId), ByRef(databaseName), ByVal(Variant(windowHandle))});
}

// ---- job server --------------------------------------------------------------
// Texts inside request parameters are made wide (code page 936) by the
// caller before Request and Request1.

// [user id, program id]; afterwards provider "pvdConSave" delivers that
// user's schemes of that program.
inline void ServerLoadTable(const Variant& server, const std::string& userId, const std::string& programId) {
  CallMethod(server, "LoadTable", {VarArrayOf({Variant(userId), Variant(programId)})});
}
constexpr const char* kSchemeProvider = "pvdConSave";
// The seven-element scheme array -> error text; empty means stored.
inline std::string ServerInsertConTable(const Variant& server, const Variant& scheme) {
  return CallMethod(server, "InsertConTable", {scheme}).AsString();
}
// [scheme name, user id, program id] -> error text; empty means deleted.
inline std::string ServerDeleteConTable(const Variant& server, const Variant& key) {
  return CallMethod(server, "DeleteConTable", {key}).AsString();
}
// old [name, user id, program id], new [...] -> error text; empty means renamed.
inline std::string ServerChangeConName(const Variant& server, const Variant& oldKey, const Variant& newKey) {
  return CallMethod(server, "ChangeConName", {oldKey, newKey}).AsString();
}
// The request parameters -> the job number as text.
inline Variant ServerRequest(const Variant& server, const Variant& params) {
  return CallMethod(server, "Request", {params});
}
// The request parameters, the computer name -> the job number of an immediate run.
inline Variant ServerRequest1(const Variant& server, const Variant& params, const std::string& computerName) {
  return CallMethod(server, "Request1", {params, Variant(computerName)});
}
inline std::string ServerErrorDescript(const Variant& server) {
  return CallMethod(server, "ErrorDescript").AsString();
}
// job number (by reference), message text, current date-time.
inline void ServerUpdateStatus1(const Variant& server, Variant& jobNumber, const std::string& message,
                                double now) {
  CallMethod(server, "UpdateStatus1",
             std::vector<DispArg>{ByRef(jobNumber), ByVal(Variant(message)), ByVal(Variant::FromDate(now))});
}
// job number, user id -> the token the web report address carries ("" or a
// raised error when the server signs none).
inline std::string ServerReportToken(const Variant& server, const std::string& jobNumber,
                                     const std::string& userId) {
  return CallMethod(server, "ReportToken", {Variant(jobNumber), Variant(userId)}).AsString();
}
inline int ServerSQLType(const Variant& server) {
  return CallMethod(server, "SQLType").AsInt();
}
// [database name, user id, program id, ""] -> the rights record.
inline Variant ServerGetPower(const Variant& server, const std::string& databaseName,
                              const std::string& userId, const std::string& programId) {
  return CallMethod(server, "GetPower",
                    {VarArrayOf({Variant(databaseName), Variant(userId), Variant(programId), Variant("")})});
}

}  // namespace qz
