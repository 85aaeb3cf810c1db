// How the host object is set up: which database, user and company it
// serves, and who answers its windows.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "hostdatabase.h"
#include "hostdriver.h"

namespace qz {

struct HostConfig {
  std::string databasePath;  // the company database file (SQLite)
  std::string userId;        // run parameter 0
  std::string companyId;     // run parameter 1; names the database and its code page
  // Answers lookups, dates and phrases and receives help calls; without one
  // every window is cancelled.
  std::shared_ptr<IHostDriver> driver;
  // The interface code page of the client (936, 950 or 437): the language
  // of the catalogue's messages. 0: the company database's.
  int uiCodePage = 0;
  int versionType = 1;
  int productId = 3;
  // Folder holding the current copies of the server files that GetFileList
  // describes; empty: no file is described.
  std::string fileFolder;
  // The phrase list of GetPhrase (UTF-8); empty: the host's standard phrases.
  std::vector<std::string> phrases;
  // What one client query ("SimpleSQL") may spend: wall time and memory.
  ClientSqlBounds clientSql;
};

}  // namespace qz
