// Sealed vaults that tests make and open stretch their passwords as cheaply as the key stretching
// allows (one pass over 8 KiB), the floor lowered to match, so that each costs microseconds
// rather than the second of the real cost. The engine's and the tool's tests use FastOptions
// instead, a little above that, so that a vault whose cost was lowered below their floor can be
// told from one made with it.
#pragma once

#include "sealed/sealed_vault.h"

namespace sealed_test {

inline sealed::Options CheapKeyOptions() {
  sealed::Options cheap;
  cheap.opsLimit = cheap.minOps = 1;
  cheap.memLimit = cheap.minMem = 8192;
  return cheap;
}

// Two passes over 16 KiB, the floor at the same.
inline sealed::Options FastOptions() {
  sealed::Options o;
  o.opsLimit = o.minOps = 2;
  o.memLimit = o.minMem = 16384;
  return o;
}

// Makes the cheap options the default of every sealed vault this process makes or opens after.
inline void UseCheapKeys() { sealed::SetDefaultOptionsForTests(CheapKeyOptions()); }

}  // namespace sealed_test
