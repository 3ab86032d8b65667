// The card's wear map: one cell per block of the NAND chip, in a grid,
// coloured by erase count, with bad blocks, the bad block table and the
// blocks outside kvfs's ranges marked; a plain SVG written by hand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <Library/KvfsLib.h>

namespace bootsim {

// states: kvfs's blocks (KvfsGetBlockStates); chipBlocks: every block of
// the chip, so that those kvfs does not use show as reserved.
std::string WearMapSvg(const std::vector<KVFS_BLOCK_STATE> &states, uint32_t chipBlocks, const std::string &title);

}  // namespace bootsim
