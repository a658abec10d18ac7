#pragma once

#include <functional>
#include <string>

namespace platform {

// The few plain system message boxes that code below the user interface
// shows (a failed HID enumeration, a failed module map read). The handler
// always runs on the main thread: from a worker the message is posted there,
// so a worker never blocks on it.
using MessageBoxHandler = std::function<void(const std::string& text, const std::string& caption)>;

// Installs the handler; an empty one restores the default, which writes the
// caption and the text to the standard error stream.
void InstallMessageBoxHandler(MessageBoxHandler handler);

void ShowSystemMessage(const std::string& text, const std::string& caption);

}  // namespace platform
