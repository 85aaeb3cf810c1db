// How soon a login may be tried again after failures. Each failure of a
// user id and of a peer address makes the next try of that user, or from
// that address, wait longer (doubling up to a cap); a quiet spell forgets
// them. The wait holds the attempt before its password is checked, so a
// guesser gets few checks per minute and costs the server little; the other
// clients' logins and calls go on meanwhile.
//
// An address gets a few free failures first (people mistype, and one
// address may stand for many users), and a lower cap: the user's own count
// is what slows a guesser down.
#pragma once
#include <cstddef>
#include <string>
#include <unordered_map>

namespace qz {

struct TLoginLimits {
  long long userFirstMs = 250;   // the wait after a user's first failure
  long long userCapMs = 8000;
  int peerFreeFailures = 8;      // an address's failures before it waits
  long long peerFirstMs = 100;
  long long peerCapMs = 2000;
  long long forgetMs = 15 * 60 * 1000;  // failures older than this count no more
  size_t maxEntries = 20000;            // users and addresses remembered, each
};

class TLoginLimiter {
 public:
  explicit TLoginLimiter(TLoginLimits limits = {}) : limits_(limits) {}

  // When an attempt of this user from this address may be checked (now
  // when it need not wait), and takes that turn: the user's later attempts
  // wait after it.
  long long TakeTurn(const std::string& user, const std::string& peer, long long now);
  // When the attempt may be checked, taking no turn.
  long long ReadyAt(const std::string& user, const std::string& peer, long long now);
  // The order among attempts waiting for a check: lower goes first, so a user
  // nobody is guessing at is not queued behind a guesser's attempts.
  int Rank(const std::string& user, long long now);
  // Counts the outcome of a checked attempt: a success forgets the user's
  // failures (not the address's).
  void Record(const std::string& user, const std::string& peer, bool ok, long long now);

 private:
  struct TEntry {
    int failures = 0;
    long long last = 0;    // the last failure
    long long nextAt = 0;  // the next attempt's turn
  };
  TEntry* Find(std::unordered_map<std::string, TEntry>& map, const std::string& key, long long now);
  TEntry& Get(std::unordered_map<std::string, TEntry>& map, const std::string& key, long long now);
  long long Wait(const TEntry& e, bool peer) const;

  TLoginLimits limits_;
  std::unordered_map<std::string, TEntry> users_, peers_;
};

}  // namespace qz
