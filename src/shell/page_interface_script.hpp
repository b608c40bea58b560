#pragma once

#include <string_view>

namespace vornai_vizez_desktop::shell {

// The name of the command channel's script message handler (window.webkit.messageHandlers.<name>).
inline constexpr std::string_view kCommandMessageHandler = "vornai";
// The DOM event on the page's window that carries the host's event deliveries to the page interface.
inline constexpr std::string_view kEventDeliveryEvent = "vornai-shell-event";

// The script that defines window.__VORNAI_DESKTOP__ before any page script runs, on the allowed origins only.
std::string_view page_interface_script();

}  // namespace vornai_vizez_desktop::shell
