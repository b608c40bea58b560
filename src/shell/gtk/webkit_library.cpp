#include "shell/gtk/webkit_library.hpp"

#include <dlfcn.h>

#include <string>
#include <type_traits>

#include "platform/fatal.hpp"

namespace vornai_vizez_desktop::shell {
namespace {

// The library of the API version the shell is compiled against (webkit2gtk-4.1); its dependencies, libsoup and
// JavaScriptCore among them, come with it and answer the lookups through its handle.
constexpr const char* kWebKitLibrary = "libwebkit2gtk-4.1.so.0";

WebKitLibrary load() {
  // Never closed: its types stay registered with GObject for the life of the process.
  void* handle = ::dlopen(kWebKitLibrary, RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) platform::fatal_error(std::string("WebKitGTK cannot be loaded: ") + ::dlerror());
  WebKitLibrary library{};
  auto resolve = [handle](auto& function, const char* name) {
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(handle, name));
    if (function == nullptr) platform::fatal_error(std::string("WebKitGTK lacks ") + name);
  };
#define VORNAI_WEBKIT_RESOLVE(name) resolve(library.name, #name);
  VORNAI_WEBKIT_FUNCTIONS(VORNAI_WEBKIT_RESOLVE)
#undef VORNAI_WEBKIT_RESOLVE
  return library;
}

}  // namespace

const WebKitLibrary& webkit() {
  static const WebKitLibrary library = load();
  return library;
}

}  // namespace vornai_vizez_desktop::shell
