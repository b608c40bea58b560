#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/error.hpp"

namespace vornai_vizez_desktop::shell {

class Application;

// Physical pixels, as the window system gives them.
struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Monitor {
  std::string name;
  Rect bounds;
  Rect work_area;  // the bounds less panels and window-manager margins
  int scale_factor = 1;

  friend bool operator==(const Monitor&, const Monitor&) = default;
};

struct WindowSpec {
  std::string label;
  // A path on the program's asset origin ("index.html?ui=...") or an absolute address.
  std::string url;
  std::string title;
  int width = 800;   // logical pixels, inner size
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  int max_width = 0;  // 0: no maximum
  int max_height = 0;
  std::optional<int> x;  // logical pixels, outer position; none lets the window manager choose
  std::optional<int> y;
  bool visible = true;
  bool resizable = true;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool focused = true;
  bool maximizable = true;
  // The drop shadow of an undecorated window. GTK 3 draws shadows only around its own client-side decorations, so
  // an undecorated window has none either way.
  bool shadow = true;
};

// What a window is, read in one go on the loop thread.
struct WindowState {
  Rect outer;             // outer position and outer size, physical pixels
  int inner_width = 0;    // physical pixels
  int inner_height = 0;
  int scale_factor = 1;
  bool visible = false;
  bool minimized = false;
  bool focused = false;
  std::optional<Monitor> monitor;  // the monitor that holds most of the window
};

// The edge or corner a resize drag moves.
enum class ResizeEdge { North, NorthEast, East, SouthEast, South, SouthWest, West, NorthWest };

namespace request {
struct Show {};
struct Hide {};
struct Unminimize {};
struct Focus {};
struct Close {};
struct Navigate {
  std::string url;
};
struct SetInnerSize {
  int width;  // physical pixels
  int height;
};
struct SetOuterPosition {
  int x;  // physical pixels
  int y;
};
// Hands the window to the window manager's move or resize, as a press of the pointer button now held would.
struct StartDragging {};
struct StartResizeDragging {
  ResizeEdge edge;
};
}  // namespace request

using WindowRequest = std::variant<request::Show, request::Hide, request::Unminimize, request::Focus, request::Close,
                                   request::Navigate, request::SetInnerSize, request::SetOuterPosition,
                                   request::StartDragging, request::StartResizeDragging>;

// A window by its label. Requests are carried out on the loop thread; from another thread they are queued and
// answer at once (a missing window is then not reported). Queries wait for their answer.
class Window {
 public:
  Window(Application& application, std::string label) : application_(&application), label_(std::move(label)) {}

  const std::string& label() const { return label_; }

  Result<void> show() { return request(request::Show{}); }
  Result<void> hide() { return request(request::Hide{}); }
  Result<void> unminimize() { return request(request::Unminimize{}); }
  Result<void> set_focus() { return request(request::Focus{}); }
  // As the close button does: the run handler hears the close request and may hold it back.
  Result<void> close() { return request(request::Close{}); }
  Result<void> navigate(std::string url) { return request(request::Navigate{std::move(url)}); }
  Result<void> set_inner_size(int width, int height) { return request(request::SetInnerSize{width, height}); }
  Result<void> set_outer_position(int x, int y) { return request(request::SetOuterPosition{x, y}); }
  Result<void> start_dragging() { return request(request::StartDragging{}); }
  Result<void> start_resize_dragging(ResizeEdge edge) { return request(request::StartResizeDragging{edge}); }

  Result<WindowState> state();
  Result<void> emit(std::string_view event, std::string_view payload_json);

 private:
  Result<void> request(WindowRequest request);

  Application* application_;
  std::string label_;
};

}  // namespace vornai_vizez_desktop::shell
