// Sealed vaults that tests make and open stretch their passwords as cheaply as the key stretching
// allows (one pass over 8 KiB), the floor lowered to match, so that each costs microseconds
// rather than the second of the real cost.
#pragma once

#include "sealed/sealed_vault.h"

namespace sealed_test {

inline sealed::Options CheapKeyOptions() {
  sealed::Options cheap;
  cheap.opsLimit = cheap.minOps = 1;
  cheap.memLimit = cheap.minMem = 8192;
  return cheap;
}

// Makes the cheap options the default of every sealed vault this process makes or opens after.
inline void UseCheapKeys() { sealed::SetDefaultOptionsForTests(CheapKeyOptions()); }

}  // namespace sealed_test
