/*
 * Draws the progress line from a periodic board timer event. On a terminal only, the constructor
 * supplies the default byte counter and creates the timer; Tick forwards to Draw, which throttles
 * by wall-clock time. Erase and shown_ keep the line off other output, and the destructor closes
 * the timer before erasing.
 */
#include "BoardProgress.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "Devices/Nand/NandChip.h"

namespace bootsim {
namespace {

// 500000 units of 100 ns make 50 ms.
constexpr UINT64 mTickBoardTime = 500000;  // 50 ms of board time, in 100 ns units
constexpr auto mFirstShown = std::chrono::milliseconds(300);  // short work shows nothing
constexpr auto mRedraw = std::chrono::milliseconds(100);

// How long work runs before its line appears: mFirstShown, or the
// milliseconds BOOTSIM_PROGRESS_AFTER_MS names (0: from the first tick).
std::chrono::milliseconds FirstShown() {
  const char *text = std::getenv("BOOTSIM_PROGRESS_AFTER_MS");
  if (text == nullptr || *text == '\0') return mFirstShown;
  char *end = nullptr;
  // "0" shows the line from the first tick; text with anything after the digits, such as "12x",
  // falls back to 300 ms.
  unsigned long ms = std::strtoul(text, &end, 10);
  return *end == '\0' ? std::chrono::milliseconds(ms) : mFirstShown;
}

uint64_t CardBytes(const sim::Board &board) {
  sim::NandCounters totals = board.nandChip->Totals();
  return totals.bytesRead + totals.bytesProgrammed;
}

}  // namespace

BoardProgress::BoardProgress(sim::Board &board, std::string what, std::function<uint64_t()> bytes)
    : board_(board), what_(std::move(what)), bytes_(std::move(bytes)),
      started_(std::chrono::steady_clock::now()), firstShown_(FirstShown()) {
  if (isatty(STDERR_FILENO) == 0) return;
  if (!bytes_) {
    uint64_t base = CardBytes(board);
    // The default counts from construction by subtracting the card's totals at that moment.
    bytes_ = [this, base] { return CardBytes(board_) - base; };
  }
  EFI_BOOT_SERVICES *services = board.core.SystemTable()->BootServices;
  if (EFI_ERROR(services->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Tick, this, &timer_))) {
    // Without a timer nothing is drawn, and the destructor skips CloseEvent.
    timer_ = nullptr;
    return;
  }
  services->SetTimer(timer_, TimerPeriodic, mTickBoardTime);
}

BoardProgress::~BoardProgress() {
  if (timer_ != nullptr) board_.core.SystemTable()->BootServices->CloseEvent(timer_);
  Erase();
}

void BoardProgress::Erase() {
  if (!shown_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  shown_ = false;
}

VOID EFIAPI BoardProgress::Tick(EFI_EVENT, VOID *context) { static_cast<BoardProgress *>(context)->Draw(); }

void BoardProgress::Draw() {
  auto now = std::chrono::steady_clock::now();
  // With the defaults, the first draw comes at least 300 ms after construction and later draws at
  // most every 100 ms; after Erase, shown_ is false, so the next tick redraws at once.
  if (now - started_ < firstShown_ || (shown_ && now - drawn_ < mRedraw)) return;
  drawn_ = now;
  double mib = double(bytes_()) / (1 << 20);
  double seconds = double(board_.clock.NowNs()) / 1e9;
  fmt::print(stderr, "\r\033[Kbootsim: {}: {:.1f} MiB, board time {:.1f} s", what_, mib, seconds);
  std::fflush(stderr);
  shown_ = true;
}

}  // namespace bootsim
