// The shape every fuzz target here follows (and every later parser's target
// with it): a fuzzer only finds what it reaches, and it reaches little below
// thousands of inputs per second, so an input must cost what its parser
// costs and nothing more.
//
// 1. Set up once. The board, its firmware core and the system table are
//    built for the first input and kept for the whole run: a FuzzBoard held
//    in a function-local static. What a target needs beyond that (library
//    globals, flash or memory content) goes into its set-up function, which
//    runs once, inside the constructor.
// 2. Reset only what an input touched. BeginInput, first thing in every
//    input, puts back what the previous input changed and nothing else: the
//    boot flash blocks the firmware erased or programmed, the board memory
//    ranges the target declared with KeepMemory, the flash models' operation
//    records, the console UART text. Bytes a target itself places for an
//    input (its copy of the input in flash, say) it places whole on every
//    input. Nothing grows from one input to the next: a target allocates
//    nothing per input (ExactBuffer for copies of the input), so resident
//    memory stays flat after warm-up (FuzzSanitizerOptions.cpp keeps the
//    address sanitizer's quarantine of freed memory small for the same
//    reason).
// 3. No unchecked text. Console messages are dropped before they are
//    formatted and the boot log builds no entries (FuzzConsole.h); a target
//    that checks a message, or whose parser prints strings taken from the
//    input, turns formatting on for the messages it needs.
//
// Tests/bench/fuzz-rate.sh measures inputs per second and peak RSS.
#pragma once

#include <cstdint>
#include <vector>

#include "Board/Board.h"

namespace fuzz {

class FuzzBoard {
 public:
  using SetUp = void (*)(FuzzBoard &);

  // Builds an in-memory board, activates it, gives the firmware libraries
  // its system table, silences the console and the boot log, runs setUp
  // and records the state every input starts from.
  explicit FuzzBoard(SetUp setUp = nullptr);
  FuzzBoard(const FuzzBoard &) = delete;
  FuzzBoard &operator=(const FuzzBoard &) = delete;

  sim::Board &Sim() { return board_; }

  // During set-up: board memory an input may write. Its content at the end
  // of set-up is put back before each input.
  void KeepMemory(uint32_t address, uint32_t length);

  // Puts back what the previous input changed (see above).
  void BeginInput();
  // An input that made the firmware touch a register no device owns is a
  // finding, as it fails a unit test: traps.
  void EndInput();

 private:
  struct KeptMemory {
    uint32_t address;
    std::vector<uint8_t> content;
  };

  void RecordStartState();
  void RestoreFlashBlock(uint32_t block);

  sim::Board board_;
  std::vector<KeptMemory> keptMemory_;
  // Each flash block's content at the end of set-up; empty when erased.
  std::vector<std::vector<uint8_t>> flashBlocks_;
};

}  // namespace fuzz
