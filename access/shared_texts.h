// Texts that both front ends show in the same words: the vault program in its message boxes,
// tessarel-cli on its standard error.
#pragma once

namespace access_text {

inline constexpr char kNoSpace[] = "There is not enough space in the vault.";
// A classic vault's root holds 255 names, whatever the free space.
inline constexpr char kFolderFull[] =
    "The vault holds the most files it can (255): there is no room for another one.";

}  // namespace access_text
