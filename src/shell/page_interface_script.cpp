/*
 * Builds the script that gives a page its command and event interface, filling the host's origins
 * and size limit into a template. In the page, `invoke` posts a command as JSON text and settles
 * its promise from the reply's envelope; `listen` and `unlisten` are commands too, and the id that
 * `listen` gets back is the key in `handlers`. Host events arrive at the DOM listener, which looks
 * up the ids and runs each handler in its own microtask, so one that throws does not stop the
 * others. On another origin, in a subframe, without the channel or on a second run, the script
 * defines nothing.
 */
#include "shell/page_interface_script.hpp"

#include <string>

#include "context/app_context.hpp"
#include "shell/command_message.hpp"

namespace vornai_vizez_desktop::shell {

// The script keeps its own references to what it uses, taken before any page script runs, so a page that later
// replaces JSON, Promise or window.webkit cannot change what the interface sends or how it answers. Deliveries
// arrive as one JSON text ({"ids": [...], "payload": ...}) in a DOM event's detail: data, never script text.
namespace {

std::string with_constants(std::string script) {
  auto put = [&script](std::string_view mark, std::string_view value) {
    // Replaces the first occurrence only, so each mark may stand just once in the script. For an
    // absent mark find gives npos, and replace then throws std::out_of_range.
    script.replace(script.find(mark), mark.size(), value);
  };
  // Both origins land inside string literals that are compared whole with protocol, "//" and host,
  // so a constant with a trailing slash would match no page.
  put("ASSET_ORIGIN", context::kAssetOrigin);
  put("LOCAL_CORE_ORIGIN", context::kLocalCoreOrigin);
  // Goes in as a bare number. The script compares it with text.length, which counts UTF-16 units:
  // "é" has length 1 but takes 2 bytes in UTF-8, so a text that passes there can still be over the
  // limit in bytes.
  put("COMMAND_MESSAGE_MAX_BYTES", std::to_string(kCommandMessageMaxBytes));
  return script;
}

}  // namespace

std::string_view page_interface_script() {
  // Built on the first call, with C++ making concurrent first callers wait, and kept until the
  // program exits, so callers can hold the returned view without copying it.
  static const std::string script = with_constants(R"js((() => {
  "use strict";
  const origin = location.protocol + "//" + location.host;
  if (origin !== "ASSET_ORIGIN" && origin !== "LOCAL_CORE_ORIGIN") return;
  if (window.top !== window || window.__VORNAI_DESKTOP__ !== undefined) return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vornai;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const PromiseType = Promise;
  const defer = queueMicrotask;
  const handlers = new Map();

  const invoke = (command, args) =>
    new PromiseType((resolve, reject) => {
      let text;
      try {
        text = stringify({ command: String(command), args: args === undefined ? {} : args });
      } catch (error) {
        reject("command_message_invalid");
        return;
      }
      // WebKit's own transfer of a message holds the program's loop for seconds at 64 MiB, before any handler
      // could refuse it; a text this long is too large in UTF-8 as well.
      if (text.length > COMMAND_MESSAGE_MAX_BYTES) {
        reject("command_message_too_large");
        return;
      }
      post(text).then(
        (reply) => {
          let envelope;
          try {
            envelope = parse(reply);
          } catch (error) {
            reject("command_reply_invalid");
            return;
          }
          if (envelope !== null && envelope.ok === true) resolve(envelope.value);
          else reject(String(envelope === null ? "command_reply_invalid" : envelope.error));
        },
        (error) => reject(String((error && error.message) || error)),
      );
    });

  const listen = (event, handler) => {
    if (typeof handler !== "function") return PromiseType.reject("listen_handler_invalid");
    return invoke("plugin:event|listen", { event }).then((id) => {
      handlers.set(id, handler);
      return id;
    });
  };

  const unlisten = (event, id) => {
    handlers.delete(id);
    return invoke("plugin:event|unlisten", { event, eventId: id }).then(() => undefined);
  };

  window.addEventListener("vornai-shell-event", (event) => {
    let delivery;
    try {
      delivery = parse(event.detail);
    } catch (error) {
      return;
    }
    if (delivery === null || !Array.isArray(delivery.ids)) return;
    for (const id of delivery.ids) {
      const handler = handlers.get(id);
      if (handler !== undefined) defer(() => handler(delivery.payload));
    }
  });

  Object.defineProperty(window, "__VORNAI_DESKTOP__", {
    value: Object.freeze({ version: 1, invoke, listen, unlisten }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
)js");
  return script;
}

}  // namespace vornai_vizez_desktop::shell
