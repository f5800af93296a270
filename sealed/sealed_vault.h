// The sealed vault engine: vault::Vault over a SQLite database whose names, times, sizes and
// contents are sealed with libsodium (docs/sealed-format.md). The factory in vault/ calls these.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "vault/vault.h"

namespace sealed {

// How the engine derives password keys, and the floor below which a vault's stored parameters
// are refused as damaged. The floor belongs to the program, never to a file: production uses the
// defaults; tests lower both to stay fast.
struct Options {
  std::uint64_t opsLimit = 3;                  // Argon2id passes for new passwords
  std::uint64_t memLimit = 256ull << 20;       // Argon2id memory (bytes) for new passwords
  std::uint64_t minOps = 3;                    // refused below: damaged
  std::uint64_t minMem = 256ull << 20;
  // What a hostile file may ask of the machine at most (refused above: damaged).
  std::uint64_t maxOps = 32;
  std::uint64_t maxMem = 4ull << 30;
};

// The options every call without its own uses: the production defaults above, unless a test
// replaced them in its own process (SetDefaultOptionsForTests; the programs never call it).
const Options& DefaultOptions();
void SetDefaultOptionsForTests(const Options& options);

// Bytes of file contents per chunk.
inline constexpr std::int64_t kChunkBytes = 65536;
inline constexpr std::size_t kLongestName = 1024;
inline constexpr std::size_t kPukBytes = 16;

// Tells a sealed vault by content: kSealed, kSealedBlocked, or kNotVault for anything else (a
// file SQLite cannot read, another SQLite file, a classic vault). Reads through SQLite only, so
// it never disturbs the locks of a vault this process holds open.
vault::FileKind Identify(const std::string& path);
// True when the file begins with SQLite's header and carries the sealed application id.
bool IsSealedFile(const std::string& path);

// Opens the sealed vault at `path`, held exclusively until Close, locked until Unlock. Null and
// `status` saying why otherwise (kNotVault, kInUse, kDamaged, kIo).
std::unique_ptr<vault::Vault> OpenSealedVault(const std::string& path, vault::Status& status,
                                              const Options& options = DefaultOptions());

// Creates a new sealed vault at `path` (mode 0600) under `password`, unlocked; `pukText` gets
// its PUK code (shown once). Without `replace` an existing file is never replaced (kExists). The
// vault is built under a temporary name beside `path` and renamed into place when whole.
// kUnconfirmed: it was renamed into place but the folder's flush failed, so its name may not
// survive a power cut: null, and `pukText` is set all the same (it is shown only this once).
std::unique_ptr<vault::Vault> CreateSealedVault(const std::string& path, std::string_view password,
                                                bool replace, std::string& pukText,
                                                vault::Status& status,
                                                const Options& options = DefaultOptions());

// A PUK code's 16 bytes as shown: 32 uppercase hexadecimal digits in groups of four joined by "-".
std::string FormatPuk(const std::uint8_t (&puk)[kPukBytes]);
// Reads a PUK code typed with or without separators ("-" or spaces), in any case.
bool ParsePuk(std::string_view text, std::uint8_t (&puk)[kPukBytes]);

}  // namespace sealed
