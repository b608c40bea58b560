#pragma once

#include <string_view>

namespace vornai_vizez_desktop::platform {

// The qualified name of a type as written in the source ("vornai_vizez_desktop::sidecar::SidecarState"), taken
// from the compiler's function signature text, so no registration of names is needed.
template <typename T>
constexpr std::string_view type_name() {
  std::string_view signature = __PRETTY_FUNCTION__;
  constexpr std::string_view marker = "T = ";
  auto begin = signature.find(marker) + marker.size();
  auto end = signature.find_first_of(";]", begin);
  return signature.substr(begin, end - begin);
}

}  // namespace vornai_vizez_desktop::platform
