#pragma once

#include <array>
#include <filesystem>
#include <string_view>

namespace vornai_vizez_desktop::local_meeting_bot_automation {

// Where the bot's browser may come from: a constant list, never a setting, so nothing the user's files say can
// make the worker start another program. "/usr/bin/chromium" is Debian's shell wrapper; the real binary is used.
inline constexpr std::array<std::string_view, 1> kBrowserCandidates = {"/usr/lib/chromium/chromium"};

// From the path up to "/", read without following links: every entry exists and is no link, the path itself is
// not a folder and every ancestor is one.
bool is_plain_file_chain(const std::filesystem::path& path);

// A listed candidate, exactly as written, whose whole chain is plain and only root can change: every ancestor a
// root-owned folder that group and others cannot write, the file itself regular, root-owned, not writable by group
// or others, and executable. Also used to check a browser that is already running.
bool is_acceptable_edge_executable(const std::filesystem::path& path);

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
