/*
 * Checks the arithmetic that keeps a live panel at a usable size and on the screen. Size limits
 * are looked up by window label and scale, logical distances are turned into physical pixels, and
 * bounds are clamped to a work area, either as they are or after a move. Each test is a table of
 * inputs with exact results. Many rows sit at the edges of the number types, where NaN, infinity
 * or overflow must still give defined bounds.
 */
#include "host/live_panels/panel_geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "host/live_panels/panel_size_limits.hpp"

namespace vornai_vizez_desktop::host {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr std::int32_t kI32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kI32Min = std::numeric_limits<std::int32_t>::min();

// The limits at the default scale, taken from the function under test. The labels must be known
// ones, as an empty optional is dereferenced without a check.
const PanelSizeLimits kSummary = *panel_size_limits("summary-panel");
const PanelSizeLimits kTranslation = *panel_size_limits("translation-panel");
const PanelSizeLimits kControl = *panel_size_limits("recording-control");

// The minimum stays as it is at every scale; only a maximum below the scaled minimum is raised,
// each dimension for itself.
TEST(PanelSizeLimits, RaiseTheMaximumToTheScaledMinimumOnly) {
  struct Case {
    std::string label;
    double scale;
    std::optional<PanelSizeLimits> limits;
  };
  // At scale 3 the summary's width limit becomes 3 x 480 = 1440, above 1200, while 3 x 300 = 900
  // leaves the height limit at 1600. At scale 2 the width needs only 960, so nothing changes. NaN
  // leaves the maxima alone and infinity raises them to the largest 32-bit value. Labels are
  // case-sensitive, and an unknown one has no limits.
  const std::vector<Case> cases = {
      {"summary-panel", 1, PanelSizeLimits{480, 300, 1200, 1600}},
      {"translation-panel", 1, PanelSizeLimits{560, 300, 1920, 1200}},
      {"recording-control", 1, PanelSizeLimits{400, 176, 680, 320}},
      // The window cannot be smaller than 800 x 352 physical pixels at scale 2.
      {"recording-control", 2, PanelSizeLimits{400, 176, 800, 352}},
      {"summary-panel", 2, PanelSizeLimits{480, 300, 1200, 1600}},
      {"summary-panel", 3, PanelSizeLimits{480, 300, 1440, 1600}},
      {"recording-control", kNaN, PanelSizeLimits{400, 176, 680, 320}},
      {"recording-control", kInfinity, PanelSizeLimits{400, 176, 4294967295u, 4294967295u}},
      {"main", 1, std::nullopt},
      {"Summary-panel", 1, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label + " at " + std::to_string(c.scale));
    EXPECT_EQ(panel_size_limits(c.label, c.scale), c.limits);
  }
}

TEST(PanelGeometry, TurnsLogicalDistancesIntoPhysicalPixelsRoundingHalvesAwayFromZero) {
  struct Case {
    double logical;
    double scale;
    std::int64_t physical;
  };
  // 10 x 1.25 = 12.5 gives 13 and -2.5 gives -3; rounding halves to even would give 12 and -2. NaN
  // counts as no distance. 9223372036854775808 is 2^63, one more than the largest 64-bit integer,
  // so it must be capped before the conversion, which would otherwise be undefined.
  const std::vector<Case> cases = {
      {10, 1.25, 13},  {2, 1.25, 3},  {-2, 1.25, -3}, {-0.5, 1, -1},    {0.5, 1, 1},
      {0.49, 1, 0},    {100, 2, 200}, {kNaN, 1, 0},   {1, kNaN, 0},
      {1e300, 1e300, std::numeric_limits<std::int64_t>::max()},
      {-1e300, 1e300, std::numeric_limits<std::int64_t>::min()},
      {9223372036854775808.0, 1, std::numeric_limits<std::int64_t>::max()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.logical) + " x " + std::to_string(c.scale));
    EXPECT_EQ(physical_pixels(c.logical, c.scale), c.physical);
  }
}

// The size is settled before the position, because the furthest allowed x and y depend on it.
// Where the area is smaller than the minimum size, the area wins.
TEST(PanelGeometry, ClampKeepsTheSizeInItsLimitsAndTheWindowInsideTheWorkArea) {
  struct Case {
    std::string name;
    LivePanelBounds bounds;
    PanelSizeLimits limits;
    LivePanelBounds area;
    LivePanelBounds clamped;
  };
  // A panel 480 wide in an area 1920 wide can start at 1440 at most, so x 1800 becomes 1440. In
  // the area from y 40 with height 980, a panel 300 high starts at 40 + 980 - 300 = 720 at the
  // latest. One row's area has its right edge beyond 32 bits, so the edge must be computed in a
  // wider type. An empty area still gives a window of 1 x 1 at its origin.
  const std::vector<Case> cases = {
      {"inside stays", {100, 100, 500, 400}, kSummary, {0, 0, 1920, 1080}, {100, 100, 500, 400}},
      {"too wide for the limit", {0, 0, 2000, 400}, kTranslation, {0, 0, 1920, 1600}, {0, 0, 1920, 400}},
      {"too wide for the area", {0, 0, 2000, 400}, kTranslation, {0, 0, 1600, 1600}, {0, 0, 1600, 400}},
      {"too low", {0, 0, 480, 100}, kSummary, {0, 0, 1920, 1080}, {0, 0, 480, 300}},
      {"area lower than the minimum", {0, 0, 480, 100}, kSummary, {0, 0, 1920, 250}, {0, 0, 480, 250}},
      {"left of the area", {-50, 10, 480, 300}, kSummary, {0, 0, 1920, 1080}, {0, 10, 480, 300}},
      {"sticks out on the right", {1800, 10, 480, 300}, kSummary, {0, 0, 1920, 1080}, {1440, 10, 480, 300}},
      {"above and below a shifted area", {10, 0, 480, 1600}, kSummary, {0, 40, 1920, 980}, {10, 40, 480, 980}},
      {"sticks out at the bottom", {10, 900, 480, 300}, kSummary, {0, 40, 1920, 980}, {10, 720, 480, 300}},
      {"monitor left of the primary", {-1800, 100, 480, 300}, kSummary, {-1920, 0, 1920, 1080},
       {-1800, 100, 480, 300}},
      {"control narrower area", {0, 0, 680, 176}, kControl, {0, 0, 600, 1080}, {0, 0, 600, 176}},
      {"extreme position", {kI32Max, kI32Min, 480, 300}, kSummary, {0, 0, 1920, 1080}, {1440, 0, 480, 300}},
      {"area at the end of the range", {kI32Max, 0, 480, 300}, kSummary, {kI32Max - 100, 0, 4000, 1080},
       {kI32Max, 0, 480, 300}},
      {"empty area", {500, 500, 480, 300}, kSummary, {100, 200, 0, 0}, {100, 200, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clamp_panel_bounds(c.bounds, c.limits, c.area), c.clamped);
  }
}

TEST(PanelGeometry, OffsetMovesByScaledPixelsAndFallsBackToTheAreaOriginPast32Bits) {
  const LivePanelBounds area{0, 0, 1920, 1080};
  const LivePanelBounds start{500, 400, 480, 300};
  struct Case {
    std::string name;
    LivePanelBounds bounds;
    double scale;
    double dx;
    double dy;
    LivePanelBounds moved;
  };
  // A move of 5000 ends at x 5500 and is clamped to the right edge, 1440. A move of 10'000'000 x
  // 1000 no longer fits 32 bits, and x goes to the area's origin, 0, instead; y is handled on its
  // own and stays 400. With an infinite scale the distance is already the 64-bit extreme, so
  // adding the start position must not overflow. Even a zero offset clamps: x -100 becomes 0 and y
  // 900 becomes 1080 - 300 = 780.
  const std::vector<Case> cases = {
      {"plain move", start, 1, 10, -20, {510, 380, 480, 300}},
      {"2 at 1.25 is 3", start, 1.25, 2, -2, {503, 397, 480, 300}},
      {"-0.5 at 1 is -1", start, 1, -0.5, 0, {499, 400, 480, 300}},
      {"scale 2", start, 2, 100, 50, {700, 500, 480, 300}},
      {"kept in the area", start, 1, 5000, -5000, {1440, 0, 480, 300}},
      {"past 32 bits to the right", start, 1000, 10'000'000, 0, {0, 400, 480, 300}},
      {"past 32 bits at the top", {500, 780, 480, 300}, 1000, 0, -10'000'000, {500, 0, 480, 300}},
      {"past 64 bits", {kI32Max, 400, 480, 300}, kInfinity, 1, 0, {0, 400, 480, 300}},
      {"below 64 bits", {kI32Min, 400, 480, 300}, kInfinity, -1, 0, {0, 400, 480, 300}},
      {"not a number", start, 1, kNaN, kNaN, start},
      {"zero offset still clamps", {-100, 900, 480, 300}, 1, 0, 0, {0, 780, 480, 300}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(offset_panel_bounds(c.bounds, kSummary, area, c.scale, c.dx, c.dy), c.moved);
  }
}

}  // namespace
}  // namespace vornai_vizez_desktop::host
