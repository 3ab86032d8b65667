#include "BootTimeline.h"

namespace bootsim {
namespace {

// Waits shorter than this are the firmware's own pacing, not a fixed wait.
constexpr uint64_t mShortestWaitNs = 1000000;

// A console line that begins a phase. With keepRest, the line's text after
// the marker (a path) is added to the name.
struct PhaseMarker {
  const char *marker;
  const char *name;
  bool keepRest;
};

// In the order the boot flow prints them; the texts are the firmware's.
// Progress lines (the boot record's) show only with the boot log's
// progress bit set; without them their phase is part of the one before.
const PhaseMarker mPhaseMarkers[] = {
    {"The Search Array Clear!", "boot record and search array", false},
    {"The backcout is", "source: working set (version back counting)", false},
    {"Backcout is", "source: bcf.txt", false},
    {"\"cfcard:/bcf.txt\"", "source: bcf.txt", false},
    {"sFlashRec.stCurrentBootFile.szStartupFile", "source: last confirmed set", false},
    {"Search startup file in ofs1:", "source: search of ofs1:", false},
    {"Search startup file in cfcard:", "source: search of cfcard:", false},
    {"Checking file ", "CRC pass over ", true},
    {"Start package is ", "package ", true},
    {"Loading...........................................begin", "package streaming from the card", false},
    {"bootFromHd........................................done", "package header and FPGA checks", false},
    {"Updating FPGA logic file", "FPGA logic update", false},
    {"SPI Sending Data..................................begin", "FPGA load over SPI", false},
    {"Updating ExtBios", "BIOS compare", false},
    {"Loading bios......................................begin", "extended BIOS write", false},
    {"Loading Basebios", "base BIOS write", false},
    {"System will reboot", "reset after a BIOS write", false},
    {"ulRPSLoadAddr", "RPS file check (CRC pass)", false},
    {"Uncompressing getRPSFileAddr", "OS image decompression", false},
    {"Bios from ofs/CF End!", "hand-over: kvfs close, board quiesced", false},
    {"Starting OS Image", "OS start", false},
};

// Lines that say the current source or package attempt failed.
const char *const mFailureMarkers[] = {
    "Boot bcf.......", "Boot Flash dsc.......", "Boot flash.......", "Boot cfcard.......", "file is checked fail",
    "File Check fail", "Cannot find file to boot", "CRC check error", "Auto search fail", "File head error",
    "Update extbios....................................failed",
};

bool Contains(const std::string &line, const char *text) { return line.find(text) != std::string::npos; }

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '!' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

void BootTimeline::Follow(sim::Board &board) {
  board_ = &board;
  board.clock.SetWaitListener(OnWait, this);
  Begin(phases_.empty() ? "power-on: drivers, probe, boot log, boot record" : "warm restart: drivers, boot log");
}

void BootTimeline::OnWait(void *context, uint64_t startNs, uint64_t ns) {
  if (ns < mShortestWaitNs) return;
  auto *self = static_cast<BootTimeline *>(context);
  TimelineBar wait;
  wait.name = "fixed wait";
  wait.startNs = startNs;
  wait.endNs = startNs + ns;
  wait.wait = true;
  self->waits_.push_back(wait);
}

void BootTimeline::OnConsole(char c) {
  if (c != '\n') {
    line_ += c;
    return;
  }
  OnLine(line_);
  line_.clear();
}

void BootTimeline::Begin(const std::string &name) {
  uint64_t now = board_ != nullptr ? board_->clock.NowNs() : 0;
  if (!phases_.empty()) phases_.back().endNs = now;
  TimelineBar phase;
  phase.name = name;
  phase.startNs = now;
  phases_.push_back(phase);
}

void BootTimeline::OnLine(const std::string &line) {
  for (const char *failure : mFailureMarkers) {
    if (Contains(line, failure) && !phases_.empty()) phases_.back().failed = true;
  }
  for (const PhaseMarker &marker : mPhaseMarkers) {
    size_t at = line.find(marker.marker);
    if (at == std::string::npos) continue;
    std::string name = marker.name;
    if (marker.keepRest) name += Trimmed(line.substr(at + std::string(marker.marker).size()));
    // A marker repeated within its own phase (a source's several lines)
    // does not split it; a source that goes on after a step of its own
    // (a package check) says so.
    if (!phases_.empty() && phases_.back().name == name) return;
    bool again = phases_.size() >= 2 && phases_[phases_.size() - 2].name.rfind(name, 0) == 0;
    Begin(again ? name + " (continued)" : name);
    return;
  }
}

std::vector<TimelineBar> BootTimeline::Bars(uint64_t endNs) const {
  std::vector<TimelineBar> bars = phases_;
  if (!bars.empty()) bars.back().endNs = endNs;
  bars.insert(bars.end(), waits_.begin(), waits_.end());
  return bars;
}

}  // namespace bootsim
