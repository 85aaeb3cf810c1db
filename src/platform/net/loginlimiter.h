// How soon a login may be tried again after failures, kept apart for the
// user id and address together, for the address, and for the user id, so
// that guessing at a user's password slows the guesser without locking that
// user out:
//
//  - The attempts of one user id from one address take turns once that pair
//    failed, the wait doubling up to a cap: a guesser queues behind its own
//    guesses. The wait holds the attempt before its password is checked, so
//    a guesser gets few checks per minute and costs the server little.
//  - An address gets a few free failures (people mistype, and one address
//    may stand for many users), then waits, with a lower cap.
//  - A user id gets a few free failures from anywhere; beyond them, the
//    attempts that come from an address that failed for that user (or from
//    an address past its free failures) are checked at most one per
//    interval, doubling up to a cap, and the others are refused at once
//    rather than queued. An attempt from an address without failures skips
//    that limit and is checked at once, ahead of the guessers: the user's
//    own login does not wait behind the guesses at their name.
//
// A quiet spell forgets failures; a success forgets those of its user id
// and address together.
#pragma once
#include <cstddef>
#include <string>
#include <unordered_map>

namespace qz {

struct TLoginLimits {
  long long pairFirstMs = 250;  // the wait after a user id's first failure from an address
  long long pairCapMs = 8000;
  int peerFreeFailures = 8;  // an address's failures before it waits
  long long peerFirstMs = 100;
  long long peerCapMs = 2000;
  int userFreeFailures = 8;     // a user id's failures before its own limit applies
  long long userFirstMs = 250;  // then the least time between two checks of it
  long long userCapMs = 8000;
  long long forgetMs = 15 * 60 * 1000;  // failures older than this count no more
  size_t maxEntries = 20000;            // pairs, addresses and users remembered, each
};

// What becomes of one login attempt.
struct TLoginTurn {
  bool refused = false;  // refused at once: too many failures of its user lately
  long long at = 0;      // else when its password may be checked
};

class TLoginLimiter {
 public:
  explicit TLoginLimiter(TLoginLimits limits = {}) : limits_(limits) {}

  // The turn of an attempt of this user from this address (now when it need
  // not wait). It takes that turn: the pair's later attempts wait after it.
  // The user's limit is not asked here but when the turn comes (Admit).
  long long TakeTurn(const std::string& user, const std::string& peer, long long now);
  // When the attempt's turn comes: false when its user's limit refuses it,
  // else the check is counted against that limit and as under way until
  // its Record.
  bool Admit(const std::string& user, const std::string& peer, long long now);
  // When an attempt of this user from this address would be checked, taking
  // no turn (the user's limit aside).
  long long ReadyAt(const std::string& user, const std::string& peer, long long now);
  // The order among admitted attempts waiting for a check: lower goes
  // first, so an attempt from an address without failures is not queued
  // behind a guesser's attempts, nor behind the other checks of its pair
  // under way (a crowd sending one user id from one address at once).
  int Rank(const std::string& user, const std::string& peer, long long now);
  // Counts the outcome of a checked attempt: a success forgets the failures
  // of its user from its address (not the address's, nor the user's).
  void Record(const std::string& user, const std::string& peer, bool ok, long long now);

 private:
  struct TEntry {
    int failures = 0;
    long long last = 0;    // the last failure
    long long nextAt = 0;  // the next attempt's turn (a user's: its next check)
  };
  using TTable = std::unordered_map<std::string, TEntry>;
  TEntry* Find(TTable& map, const std::string& key, long long now);
  TEntry& Get(TTable& map, const std::string& key, long long now);
  static std::string PairKey(const std::string& user, const std::string& peer);
  static long long Wait(int over, long long first, long long cap);
  long long PairWait(const TEntry& e) const {
    return Wait(e.failures, limits_.pairFirstMs, limits_.pairCapMs);
  }
  long long PeerWait(const TEntry& e) const {
    return Wait(e.failures - limits_.peerFreeFailures, limits_.peerFirstMs, limits_.peerCapMs);
  }
  long long UserWait(const TEntry& e) const {
    return Wait(e.failures - limits_.userFreeFailures + 1, limits_.userFirstMs, limits_.userCapMs);
  }
  // The address failed for this user, or is past its free failures.
  bool Suspect(const std::string& user, const std::string& peer, long long now);

  TLoginLimits limits_;
  TTable pairs_, peers_, users_;
  std::unordered_map<std::string, int> checking_;  // admitted, not yet recorded, by pair
};

}  // namespace qz
