// The allocation table's chains as plain functions over a table in memory: walking a chain,
// the owner tests, and planning an object's chain. The store runs them on its table; the fuzz
// target and tests on tables of their own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "store/vault_format.h"

// Whether `length` is a possible length word of object `id`: every object begins with its own
// entry; the root is always 256 blocks.
bool ValidObjectLength(std::int32_t id, std::int32_t length);

// Walks the first `count` blocks of the chain from `id` into `blocks`; false for a block out of
// range or free, a link that is not 1..2047, a chain that ends early or loops. With count -1 the
// whole chain up to its -1 is walked.
bool WalkChain(const VaultTable& table, std::int32_t id, std::int32_t count,
               std::vector<std::int32_t>& blocks);

// Links into each block from anywhere in the table (0, 1, or 2 for two or more).
using LinkCounts = std::array<std::uint8_t, kBlockCount>;
LinkCounts CountLinks(const VaultTable& table);
// Whether `blocks` (a whole chain) is its own: no link into its first block, exactly the one
// from its predecessor into every other.
bool LinksAreOwn(const std::vector<std::int32_t>& blocks, const LinkCounts& links);

// Free blocks in the table, and the lowest of them (-1 when none is free). Block 0, the root's
// first, never counts as free, even with its word cleared.
std::int32_t FreeBlockCount(const VaultTable& table);
std::int32_t LowestFreeBlock(const VaultTable& table);

// Plans the chain of an object of `length` bytes at `id` (-1: a new one) in `table`: the chain
// there as far as it goes, then the lowest free blocks; blocks cut off its end become free.
// Every check comes first. Returns ERR_NONE with `blocks` the new chain, or ERR_VAULT_DAMAGED
// (a bad argument, a chain that WalkChain refuses or that is not its own) or ERR_VAULT_FULL,
// with `table` unchanged.
std::int32_t PlanChainInTable(VaultTable& table, std::int32_t id, std::int32_t length,
                              std::vector<std::int32_t>& blocks);

// The length word of object `id` (0..2047) into `length`; false when it cannot be read.
using LengthWordReader = std::function<bool(std::int32_t id, std::int32_t& length)>;

// The owner test before chains of a directory are freed or rewritten. `dir` (`dirSize` bytes)
// is the plaintext of directory `dirId`; every id of `ids` (the directory or one of its
// members) must have a chain of exactly the blocks its length word asks for, none of them on
// the chain of another member or of the directory (each walked as linked), and no other table
// word may link into it. With `newBlocks` > 0, the lowest free blocks that a new object of that
// many blocks takes must lie on no chain either (a table word that a damage cleared). Returns
// ERR_NONE, ERR_VAULT_DAMAGED, or ERR_VAULT_IO when `lengthOf` failed.
std::int32_t ChainsStandApart(const VaultTable& table, const std::uint8_t* dir,
                              std::size_t dirSize, std::int32_t dirId,
                              const std::vector<std::int32_t>& ids, std::int32_t newBlocks,
                              const LengthWordReader& lengthOf);
