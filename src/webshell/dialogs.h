#pragma once
// Native dialogs, shown without blocking the event loop.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "webshell/app.h"

namespace webshell {

enum class DialogKind { Info, Warning, Error };

struct MessageDialog {
  std::string title;
  std::string message;
  DialogKind kind = DialogKind::Info;
  std::vector<std::string> buttons;  // custom labels, the first one the default; empty: one "OK"
};

// Presents the dialog from the main thread (posting there when called elsewhere) and returns at
// once. on_answer runs once, on a thread of its own, with the index of the button pressed, or
// nothing when the dialog was closed another way. False when the event loop has ended: nothing is
// shown and on_answer never runs.
bool show_message_dialog(App& app, MessageDialog dialog,
                         std::function<void(std::optional<int>)> on_answer);

std::optional<DialogKind> parse_dialog_kind(const std::string& text);

}  // namespace webshell
