/*
 * Carries out the commands that the shell itself offers to pages: events, dialogs and window
 * dragging. run_shell_command picks the command by its full name, and a helper turns the JSON
 * arguments into typed values before the application is asked to act. Event and window commands
 * are answered before it returns, through answer. A dialog is answered from its callback instead,
 * which holds a copy of the reply.
 */
#include "host/channel/shell_commands.hpp"

#include <array>
#include <utility>

#include "shell/command_message.hpp"

namespace vornai_vizez_desktop::host {

namespace {

using Json = nlohmann::json;

// Shared by listen, unlisten and emit, so one rule for names holds for all three and a bad name is
// refused before the application sees it.
Result<std::string> event_name(const CommandArguments& arguments) {
  auto event = TRY(arguments.text("event"));
  if (!shell::valid_event_name(event)) {
    return std::unexpected(arguments.invalid(
        "event", "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`, at most 128"));
  }
  return event;
}

// A key the page may leave out; present, it must have the right type.
Result<std::string> optional_text(const CommandArguments& arguments, const Json& raw, std::string_view key,
                                  std::string fallback) {
  // Null is treated like a missing key and has to be caught here, since arguments.text would
  // refuse it as a wrong type. Any other value that is not a string is still refused rather than
  // replaced by the fallback.
  if (!raw.contains(key) || raw.at(std::string(key)).is_null()) return fallback;
  return arguments.text(key);
}

Result<bool> optional_flag(const CommandArguments& arguments, const Json& raw, std::string_view key, bool fallback) {
  // The fallback covers a missing key or null only; the string "true" or the number 1 is refused.
  if (!raw.contains(key) || raw.at(std::string(key)).is_null()) return fallback;
  const auto* value = TRY(arguments.value(key));
  if (!value->is_boolean()) {
    return std::unexpected(
        arguments.invalid(key, "invalid type: " + describe_unexpected(*value) + ", expected a boolean"));
  }
  return value->get<bool>();
}

// One of a fixed set of names, as the page spells it.
template <typename T, std::size_t N>
Result<T> variant_of(const CommandArguments& arguments, std::string_view key,
                     const std::array<std::pair<std::string_view, T>, N>& variants) {
  // The names are copied out in table order, so the index that comes back also selects the pair:
  // "warning" is index 1 of the dialog kinds and gives Warning.
  std::array<std::string_view, N> names;
  for (std::size_t i = 0; i < N; ++i) names[i] = variants[i].first;
  return variants[TRY(arguments.variant(key, names))].second;
}

Result<Json> listen(shell::Application& application, const CommandCall& call) {
  CommandArguments arguments(call.name, call.arguments);
  auto event = TRY(event_name(arguments));
  // The value that the application returns for the new listener becomes the reply.
  return Json(TRY(application.listen(call.window_label, event)));
}

Result<Json> unlisten(shell::Application& application, const CommandCall& call) {
  CommandArguments arguments(call.name, call.arguments);
  auto event = TRY(event_name(arguments));
  auto id = TRY(arguments.unsigned_integer("eventId"));
  TRY(application.unlisten(call.window_label, event, id));
  // Success without a value is answered with JSON null.
  return nullptr;
}

// A page's emission goes to every window, as one the host makes with emit_all.
Result<Json> emit(shell::Application& application, const CommandCall& call) {
  CommandArguments arguments(call.name, call.arguments);
  auto event = TRY(event_name(arguments));
  // The key must be present, but its value may be null, which is sent on as the text "null".
  const auto* payload = TRY(arguments.value("payload"));
  // With the replace handler, invalid UTF-8 in a string becomes the replacement character; the
  // default handler would throw here.
  const std::string text = payload->dump(-1, ' ', false, Json::error_handler_t::replace);
  // The limit applies to the bytes of the serialized text, so quotes, escapes and key names count
  // towards it. The test stands before emit_all, so an oversized payload reaches no window.
  if (text.size() > shell::kEventPayloadMaxBytes) return fail("event_payload_too_large");
  TRY(application.emit_all(event, text));
  return nullptr;
}

Result<shell::MessageDialog> message_dialog_of(const CommandCall& call) {
  CommandArguments arguments(call.name, call.arguments);
  shell::MessageDialog dialog;
  dialog.message = TRY(arguments.text("message"));
  dialog.title = TRY(optional_text(arguments, call.arguments, "title", ""));
  static constexpr std::array<std::pair<std::string_view, shell::MessageDialogKind>, 3> kKinds{{
      {"info", shell::MessageDialogKind::Info},
      {"warning", shell::MessageDialogKind::Warning},
      {"error", shell::MessageDialogKind::Error},
  }};
  // Without a kind, or with null, the dialog keeps the default of MessageDialog, so no fallback is
  // named here.
  if (call.arguments.contains("kind") && !call.arguments.at("kind").is_null()) {
    dialog.kind = TRY(variant_of(arguments, "kind", kKinds));
  }
  dialog.ok_label = TRY(optional_text(arguments, call.arguments, "okLabel", "OK"));
  dialog.cancel_label = TRY(optional_text(arguments, call.arguments, "cancelLabel", ""));
  // A missing okLabel has become "OK" by now, so this refuses an empty string that the page sent
  // itself. An empty cancelLabel is allowed and is also its default.
  if (dialog.ok_label.empty()) return std::unexpected(arguments.invalid("okLabel", "the label is empty"));
  return dialog;
}

// Only the single folder chooser exists in this program; other forms are refused rather than answered wrongly.
Result<std::string> folder_dialog_title(const CommandCall& call) {
  CommandArguments arguments(call.name, call.arguments);
  auto title = TRY(optional_text(arguments, call.arguments, "title", ""));
  // The fallback is false, so a page that leaves out "directory" is refused: it has to send true.
  // "multiple" may be left out, since its fallback is the accepted value.
  if (!TRY(optional_flag(arguments, call.arguments, "directory", false))) {
    return std::unexpected(arguments.invalid("directory", "only a folder can be chosen"));
  }
  if (TRY(optional_flag(arguments, call.arguments, "multiple", false))) {
    return std::unexpected(arguments.invalid("multiple", "only one folder can be chosen"));
  }
  return title;
}

Result<shell::ResizeEdge> resize_edge_of(const CommandCall& call) {
  CommandArguments arguments(call.name, call.arguments);
  static constexpr std::array<std::pair<std::string_view, shell::ResizeEdge>, 8> kEdges{{
      {"north", shell::ResizeEdge::North},
      {"northeast", shell::ResizeEdge::NorthEast},
      {"east", shell::ResizeEdge::East},
      {"southeast", shell::ResizeEdge::SouthEast},
      {"south", shell::ResizeEdge::South},
      {"southwest", shell::ResizeEdge::SouthWest},
      {"west", shell::ResizeEdge::West},
      {"northwest", shell::ResizeEdge::NorthWest},
  }};
  // The direction has no fallback; a missing or unknown name is refused with a text that lists the
  // eight accepted ones.
  return variant_of(arguments, "direction", kEdges);
}

// Turns a finished result into the reply: a value resolves the call, an error rejects it with its
// code.
void answer(const CommandCall& call, Result<Json> result) {
  if (result) {
    call.reply.resolve(std::move(*result));
  } else {
    call.reply.reject(std::move(result.error().code));
  }
}

}  // namespace

// True means that the name belongs to the shell, even when the call was rejected for bad
// arguments, so the caller must not try the routes as well. False leaves the reply untouched for
// whoever handles the call next.
bool run_shell_command(shell::Application& application, const CommandCall& call) {
  const std::string_view name = call.name;
  if (name == "plugin:event|listen") {
    answer(call, listen(application, call));
  } else if (name == "plugin:event|unlisten") {
    answer(call, unlisten(application, call));
  } else if (name == "plugin:event|emit") {
    answer(call, emit(application, call));
  } else if (name == "plugin:dialog|message") {
    auto dialog = message_dialog_of(call);
    if (!dialog) {
      call.reply.reject(std::move(dialog.error().code));
      return true;
    }
    // The reply is captured by copy because `call` is only a reference and may be gone when the
    // user answers. A failure to show the dialog rejects; either choice of the user resolves with
    // true or false.
    application.show_message_dialog(call.window_label, std::move(*dialog), [reply = call.reply](Result<bool> chosen) {
      if (chosen)
        reply.resolve(*chosen);
      else
        reply.reject(chosen.error().code);
    });
  } else if (name == "plugin:dialog|open") {
    auto title = folder_dialog_title(call);
    if (!title) {
      call.reply.reject(std::move(title.error().code));
      return true;
    }
    application.show_folder_dialog(call.window_label, std::move(*title),
                                   [reply = call.reply](Result<std::optional<std::string>> chosen) {
                                     // Two levels are told apart: a failed dialog rejects the
                                     // call, while a dialog that ends without a folder resolves it
                                     // with null.
                                     if (!chosen) return reply.reject(chosen.error().code);
                                     reply.resolve(*chosen ? Json(**chosen) : Json(nullptr));
                                   });
  } else if (name == "plugin:window|start_dragging") {
    auto moved = shell::Window(application, call.window_label).start_dragging();
    // The window call gives no value of its own, so success becomes null and an error is passed on
    // unchanged.
    answer(call, moved ? Result<Json>(nullptr) : std::unexpected(moved.error()));
  } else if (name == "plugin:window|start_resize_dragging") {
    auto edge = resize_edge_of(call);
    if (!edge) {
      call.reply.reject(std::move(edge.error().code));
      return true;
    }
    auto resized = shell::Window(application, call.window_label).start_resize_dragging(*edge);
    answer(call, resized ? Result<Json>(nullptr) : std::unexpected(resized.error()));
  } else {
    // No command above matched, and nothing has been answered yet.
    return false;
  }
  return true;
}

}  // namespace vornai_vizez_desktop::host
