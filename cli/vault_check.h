// Integrity check of a vault file image: the layout and allocation table without a key, and
// the root directory and file objects with a decryption function.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace cli {

class VaultCheck {
 public:
  enum class State { kNormal, kBlocked, kUnrecognised };

  // Decrypts an object of `length` bytes as stored into its plaintext (`in` and `out` are
  // different buffers of at least `length` bytes).
  using Decrypt = std::function<void(const std::uint8_t* in, std::uint8_t* out, std::int32_t length)>;

  // `image` is the whole vault file as read from disk.
  explicit VaultCheck(std::vector<std::uint8_t> image);

  // The checks that need no key: size, table, chains, object lengths, blocked state.
  // Returns false when the file is too far off (wrong size) for any further check.
  bool CheckLayout();
  // The checks that need the key: root self entry, every entry against its object, names,
  // ownership of every chain. Call after CheckLayout returned true.
  void CheckContents(const Decrypt& decrypt);

  State GetState() const { return state_; }
  const std::vector<std::string>& Faults() const { return faults_; }

  // What a repair may change, found by CheckContents. Nothing here is a guess: a chain that is
  // shared, loops, ends early or that any directory entry points into is never listed.
  struct TimeFix {
    std::int32_t id = 0;          // the file object (its first block)
    std::string name;             // its name, as stored
    std::int32_t ownTime = 0;     // the time in the object's own entry: the one kept
    std::int32_t entryTime = 0;   // the time in its directory entry: the one replaced
  };
  // An object that no entry lists whose own entry is valid (it names the object, as a member of
  // the root, with a name a path reaches, and its length fits the chain): a repair lists it in the
  // root again under `name`, its own name or, when that is taken, a fresh one.
  struct Relink {
    std::int32_t id = 0;
    std::vector<std::int32_t> blocks;
    std::string ownName;
    std::string name;
  };
  // A whole chain that no entry lists and that is no such object (a file's tail that a damaged
  // table word cut off, say): nothing proves it worthless, so a repair leaves it unless asked to
  // save or discard it. `length` is how many of its bytes to decrypt when it is saved: its length
  // word when that fits the chain, else all of its blocks.
  struct LooseChain {
    std::vector<std::int32_t> blocks;
    std::int32_t length = 0;
  };
  const std::vector<Relink>& Relinks() const { return relinks_; }
  const std::vector<LooseChain>& LooseChains() const { return looseChains_; }
  // Blocks of whole chains that no entry lists and that hold zero bytes only: nothing to lose, so
  // a repair frees them.
  const std::vector<std::int32_t>& EmptyBlocks() const { return emptyBlocks_; }
  // Files whose own entry matches their directory entry in everything but the time.
  const std::vector<TimeFix>& TimeFixes() const { return timeFixes_; }

 private:
  struct Chain {
    std::vector<std::int32_t> blocks;  // in chain order, starting with the head
    bool ends = false;                 // reached an end mark (-1) without a fault
    std::int32_t lengthWord = 0;       // the object's length word (first 4 bytes of the head)
    bool lengthFits = false;           // ends, and the length word needs exactly these blocks
  };

  std::int32_t Word(std::size_t offset) const;
  // Table entry of block `b`, with the block mask taken off the root chain of a blocked vault.
  std::int32_t Next(std::int32_t b) const;
  void Fault(std::string text);
  void CheckRootChain();
  void CheckLinks();
  void CheckChains();
  bool ReadChainObject(const Chain& chain, std::vector<std::uint8_t>& out) const;
  void CheckEntryObject(const std::string& label, const std::uint8_t* entry,
                        const Decrypt& decrypt);
  // Sorts the chains that no listed entry owns into relinks, loose and empty chains. `root` is the
  // root's plaintext, `listed` the number of its entries in the list (1 + members).
  void SortUnlistedChains(const std::vector<std::uint8_t>& root, int listed,
                          const std::map<std::int32_t, int>& owners,
                          const std::vector<bool>& pointedAt, const Decrypt& decrypt);

  std::vector<std::uint8_t> image_;
  std::vector<std::int32_t> table_;
  State state_ = State::kUnrecognised;
  std::map<std::int32_t, Chain> chains_;  // by head block
  std::vector<std::string> faults_;
  std::vector<bool> shared_;  // blocks that more than one block links to
  std::vector<Relink> relinks_;
  std::vector<LooseChain> looseChains_;
  std::vector<std::int32_t> emptyBlocks_;
  std::vector<TimeFix> timeFixes_;
};

// "256-258, 300": block numbers in order, runs of consecutive numbers joined.
std::string BlockList(const std::vector<std::int32_t>& blocks);

}  // namespace cli
