// The job store's errors.
#pragma once
#include <stdexcept>

namespace qz {

class EJobStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The database cannot be reached now (a server that went away); the call
// changed nothing that was acknowledged and may be tried again.
class EJobStoreUnavailable : public EJobStoreError {
 public:
  using EJobStoreError::EJobStoreError;
};

}  // namespace qz
