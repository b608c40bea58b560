#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace vornai_vizez_desktop::context {

// The shell's own asset origin: pages of the embedded web UI are served on this scheme only (there is no
// interception of http on Linux, so no http form of it exists).
inline constexpr std::string_view kAssetScheme = "vornai";
inline constexpr std::string_view kAssetOrigin = "vornai://localhost";
inline constexpr std::string_view kLocalCoreOrigin = "http://127.0.0.1:8765";

// The configured window and the three secondary windows the host builds in code; no other label gets a grant.
inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kSummaryPanelLabel = "summary-panel";
inline constexpr std::string_view kTranslationPanelLabel = "translation-panel";
inline constexpr std::string_view kRecordingControlLabel = "recording-control";

// One web UI build output file, stored brotli-compressed and served decompressed.
struct EmbeddedAsset {
  std::string_view key;  // "/index.html", "/assets/index-<hash>.js", ...
  std::span<const std::uint8_t> brotli;
  std::size_t plain_size;
};

// The embedded table and the base64 SHA-256 hashes of its two scripts ("'sha256-...'"), generated at build time
// from src-ui/dist.
struct EmbeddedAssets {
  std::span<const EmbeddedAsset> assets;
  std::span<const std::string_view> script_hashes;
};

struct WindowConfig {
  std::string label;
  std::string url;  // relative to the asset origin
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool visible = false;
  bool devtools = false;
  bool resizable = true;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
};

enum class ExecutionContext { Local, Remote };

struct GrantEntry {
  ExecutionContext context = ExecutionContext::Local;
  std::string remote_pattern;        // "http://127.0.0.1:8765/*" for a remote entry
  std::vector<std::string> windows;  // window labels admitted
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;
  std::string package_name;
  WindowConfig main_window;
  std::string content_security_policy;
  EmbeddedAssets embedded;
  std::map<std::string, std::vector<GrantEntry>, std::less<>> grants;  // by command identifier
  std::array<std::uint8_t, 16 * 16 * 4> default_icon_rgba{};
};

// Pure data, built once from literals and the embedded table.
AppContext build_app_context(EmbeddedAssets embedded);

// Whether a page whose committed main-frame address is `page_url`, in the window `window_label`, may call
// `command` ("show_live_panel", "plugin:event|listen", ...).
bool command_admitted(const AppContext& context, std::string_view command, std::string_view window_label,
                      std::string_view page_url);

// The policy of a page served from the embedded assets: the configured policy with the build's two script hashes
// added to its script sources.
std::string page_content_security_policy(const AppContext& context);

// The embedded table of this build (generated from src-ui/dist).
EmbeddedAssets embedded_assets();

// The asset stored under `key` ("/index.html": the query is not part of the key), or null.
const EmbeddedAsset* find_embedded_asset(const EmbeddedAssets& embedded, std::string_view key);

// The plain bytes of an asset; "embedded_asset_corrupt" when they do not decode to the recorded size.
Result<std::string> decompress_embedded_asset(const EmbeddedAsset& asset);

}  // namespace vornai_vizez_desktop::context
