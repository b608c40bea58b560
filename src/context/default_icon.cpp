/*
 * Draws the icon by geometry: each pixel is judged once, at its centre, first against the rounded
 * square and then against the two strokes. Edges are therefore hard, with alpha either 0 or 255.
 */
#include "context/default_icon.hpp"

#include <algorithm>
#include <cmath>

namespace vornai_vizez_desktop::context {
namespace {

struct Colour {
  std::uint8_t r, g, b;
};
constexpr Colour kNavy{0x0D, 0x1F, 0x3D};
constexpr Colour kBlue{0x37, 0x68, 0xDB};

constexpr int kSize = 16;
constexpr double kCornerRadius = 3.5;
constexpr double kStrokeHalfWidth = 1.25;

double distance_to_segment(double px, double py, double ax, double ay, double bx, double by) {
  double dx = bx - ax, dy = by - ay;
  // Clamping measures points past an end to that end, which rounds the strokes. The two ends must
  // differ, or this divides by zero.
  double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

bool inside_rounded_square(double px, double py) {
  // Only corners are cut: centre (0.5, 0.5) clamps to (3.5, 3.5), 4.24 away and outside, while
  // (1.5, 1.5) is 2.83 away and inside.
  double cx = std::clamp(px, kCornerRadius, kSize - kCornerRadius);
  double cy = std::clamp(py, kCornerRadius, kSize - kCornerRadius);
  return std::hypot(px - cx, py - cy) <= kCornerRadius;
}

bool on_mark(double px, double py) {
  return distance_to_segment(px, py, 4.0, 4.0, 8.0, 12.0) <= kStrokeHalfWidth ||
         distance_to_segment(px, py, 12.0, 4.0, 8.0, 12.0) <= kStrokeHalfWidth;
}

}  // namespace

std::array<std::uint8_t, 16 * 16 * 4> default_icon_rgba() {
  std::array<std::uint8_t, kSize * kSize * 4> pixels{};
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      double px = x + 0.5, py = y + 0.5;
      if (!inside_rounded_square(px, py)) continue;  // transparent corner
      Colour colour = on_mark(px, py) ? kBlue : kNavy;
      std::uint8_t* pixel = &pixels[(y * kSize + x) * 4];
      pixel[0] = colour.r;
      pixel[1] = colour.g;
      pixel[2] = colour.b;
      pixel[3] = 0xFF;
    }
  }
  return pixels;
}

}  // namespace vornai_vizez_desktop::context
