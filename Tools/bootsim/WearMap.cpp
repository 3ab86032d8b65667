#include "WearMap.h"

#include <algorithm>

#include <fmt/format.h>

#include "SvgFile.h"

namespace bootsim {
namespace {

constexpr int mCell = 10;     // pixels per block, gap included
constexpr int mMargin = 16;
constexpr int mTop = 40;      // room for the title
constexpr int mLegend = 64;   // room for the legend below the grid

const char *const mContentNames[] = {"directory", "file", "file data", "bad block table"};

struct Rgb {
  int r, g, b;
};

// Low wear green, then yellow, high wear red.
std::string WearColour(uint32_t count, uint32_t low, uint32_t high) {
  static const Rgb stops[] = {{0x1A, 0x98, 0x50}, {0xFE, 0xE0, 0x8B}, {0xD7, 0x30, 0x27}};
  double t = high > low ? double(count - low) / double(high - low) : 0.0;
  double at = t * 2;
  int i = std::min(1, int(at));
  double f = at - i;
  auto mix = [f](int a, int b) { return int(a + (b - a) * f + 0.5); };
  return fmt::format("#{:02x}{:02x}{:02x}", mix(stops[i].r, stops[i + 1].r), mix(stops[i].g, stops[i + 1].g),
                     mix(stops[i].b, stops[i + 1].b));
}

std::string Describe(const KVFS_BLOCK_STATE &s) {
  std::string what;
  switch (s.ucState) {
    case KVFS_BLOCK_USED: what = s.ucContent < 4 ? mContentNames[s.ucContent] : "used"; break;
    case KVFS_BLOCK_ERASED: what = "erased"; break;
    case KVFS_BLOCK_BAD: what = "bad"; break;
    default: what = "in a copy"; break;
  }
  return fmt::format("block {}: {}, erase count {}", s.ulBlock, what, s.ulEraseCount);
}

std::string Cell(int x, int y, const KVFS_BLOCK_STATE &s, uint32_t low, uint32_t high) {
  std::string title = "<title>" + Describe(s) + "</title>";
  int size = mCell - 1;
  if (s.ucState == KVFS_BLOCK_BAD) {
    return fmt::format("<g><rect x='{}' y='{}' width='{}' height='{}' fill='#000'/>"
                       "<path d='M{} {}l{} {}M{} {}l{} {}' stroke='#fff' stroke-width='1.2'/>{}</g>\n",
                       x, y, size, size, x + 1.5, y + 1.5, size - 3, size - 3, x + size - 1.5, y + 1.5, 3 - size,
                       size - 3, title);
  }
  std::string fill = WearColour(s.ulEraseCount, low, high);
  // Erased blocks lighter: the colour is their wear, the blocks hold nothing.
  std::string opacity = s.ucState == KVFS_BLOCK_ERASED ? " fill-opacity='0.4'" : "";
  std::string stroke;
  if (s.ucState == KVFS_BLOCK_USED && s.ucContent == 3) stroke = " stroke='#1f4e9c' stroke-width='2'";
  if (s.ucState == KVFS_BLOCK_OTHER) stroke = " stroke='#7b3294' stroke-width='2'";
  return fmt::format("<rect x='{}' y='{}' width='{}' height='{}' fill='{}'{}{}>{}</rect>\n", x, y, size, size, fill,
                     opacity, stroke, title);
}

std::string Legend(int y, uint32_t low, uint32_t high) {
  std::string svg = fmt::format("<defs><linearGradient id='wear'><stop offset='0' stop-color='{}'/>"
                                "<stop offset='0.5' stop-color='{}'/><stop offset='1' stop-color='{}'/>"
                                "</linearGradient></defs>\n",
                                WearColour(0, 0, 2), WearColour(1, 0, 2), WearColour(2, 0, 2));
  svg += fmt::format("<text x='{}' y='{}'>erase count</text>\n", mMargin, y + 12);
  svg += fmt::format("<rect x='{}' y='{}' width='160' height='12' fill='url(#wear)'/>\n", mMargin + 80, y + 2);
  svg += fmt::format("<text x='{}' y='{}'>{}</text><text x='{}' y='{}' text-anchor='end'>{}</text>\n", mMargin + 80,
                     y + 28, low, mMargin + 240, y + 28, high);
  struct Key {
    const char *label;
    std::string swatch;  // drawn at (0, 0), 9 x 9
  } const keys[] = {
      {"used", fmt::format("<rect width='9' height='9' fill='{}'/>", WearColour(0, 0, 1))},
      {"erased", fmt::format("<rect width='9' height='9' fill='{}' fill-opacity='0.4'/>", WearColour(0, 0, 1))},
      {"bad", "<rect width='9' height='9' fill='#000'/><path d='M1.5 1.5l6 6M7.5 1.5l-6 6' stroke='#fff'/>"},
      {"bad block table", "<rect width='9' height='9' fill='#ccc' stroke='#1f4e9c' stroke-width='2'/>"},
      {"reserved (not kvfs's)", "<rect width='9' height='9' fill='#bbb'/>"},
  };
  int x = mMargin + 270;
  for (const Key &key : keys) {
    svg += fmt::format("<g transform='translate({},{})'>{}</g><text x='{}' y='{}'>{}</text>\n", x, y + 3, key.swatch,
                       x + 14, y + 12, XmlEscaped(key.label));
    x += 20 + 7 * int(std::string(key.label).size());
  }
  return svg;
}

}  // namespace

std::string WearMapSvg(const std::vector<KVFS_BLOCK_STATE> &states, uint32_t chipBlocks, const std::string &title) {
  uint32_t blocks = std::max<uint32_t>(chipBlocks, states.empty() ? 0 : states.back().ulBlock + 1);
  for (const KVFS_BLOCK_STATE &s : states) blocks = std::max(blocks, s.ulBlock + 1);
  int columns = blocks >= 1024 ? 64 : 32;
  int rows = int((blocks + columns - 1) / columns);
  uint32_t low = UINT32_MAX, high = 0;
  std::vector<const KVFS_BLOCK_STATE *> byBlock(blocks, nullptr);
  for (const KVFS_BLOCK_STATE &s : states) {
    byBlock[s.ulBlock] = &s;
    if (s.ucState == KVFS_BLOCK_BAD) continue;
    low = std::min(low, s.ulEraseCount);
    high = std::max(high, s.ulEraseCount);
  }
  if (low > high) low = high = 0;

  int width = std::max(2 * mMargin + columns * mCell, 760);
  int height = mTop + rows * mCell + mLegend;
  std::string svg = fmt::format(
      "<svg xmlns='http://www.w3.org/2000/svg' width='{}' height='{}' viewBox='0 0 {} {}' "
      "font-family='sans-serif' font-size='12'>\n<rect width='100%' height='100%' fill='#fff'/>\n"
      "<text x='{}' y='24' font-size='15' font-weight='bold'>{}</text>\n",
      width, height, width, height, mMargin, XmlEscaped(title));
  for (uint32_t block = 0; block < blocks; block++) {
    int x = mMargin + int(block % columns) * mCell;
    int y = mTop + int(block / columns) * mCell;
    if (byBlock[block] != nullptr) {
      svg += Cell(x, y, *byBlock[block], low, high);
    } else {
      svg += fmt::format("<rect x='{}' y='{}' width='{}' height='{}' fill='#bbb'><title>block {}: reserved, not "
                         "kvfs's</title></rect>\n",
                         x, y, mCell - 1, mCell - 1, block);
    }
  }
  svg += Legend(mTop + rows * mCell + 16, low, high);
  svg += "</svg>\n";
  return svg;
}

}  // namespace bootsim
