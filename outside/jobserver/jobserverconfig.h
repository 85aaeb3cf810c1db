// jobserverd's settings file (/etc/qz/jobserverd.conf) and its secrets.
// The keys are the daemon's options without their dashes; the secrets (the
// store's password, the mail server's password, the TLS key) are read from
// owner-only files that the settings name, never given on the command line.
#pragma once
#include <string>
#include <vector>

#include "jobserver/jobserverdaemon.h"
#include "platform/sys/configfile.h"

namespace qz {

// The keys a settings file of jobserverd may hold.
const std::vector<TConfigKey>& JobServerConfigKeys();

// Checks the secrets the options name and hands them on: the store's
// password to the store's client library (PGPASSWORD), the mail server's
// address, sender and login to the outbox (QZ_SMTP_URL, QZ_SMTP_FROM). A
// password written into the store's or the mail server's address is
// refused, as are secrets' files that others may read. With apply false it
// only checks (--check-config). Answers an error text, empty when good.
// Call before any thread starts (it sets the environment).
std::string ApplyJobServerSecrets(const TJobServerOptions& options, bool apply);

}  // namespace qz
