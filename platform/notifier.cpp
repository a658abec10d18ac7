/*
 * Routes system messages to a replaceable handler. On the main thread ShowSystemMessage delivers
 * at once; from other threads it posts the delivery there. With no handler set, the caption and
 * text go to standard error.
 */
#include "platform/notifier.h"

#include <cstdio>
#include <mutex>

#include "platform/main_thread.h"

namespace platform {
namespace {

std::mutex g_handler_mutex;
MessageBoxHandler g_handler;

void Deliver(const std::string& text, const std::string& caption) {
  // The handler is copied under the lock and called outside it, so a running handler may install
  // another without deadlocking.
  MessageBoxHandler handler;
  {
    std::lock_guard<std::mutex> lock(g_handler_mutex);
    handler = g_handler;
  }
  if (handler) {
    handler(text, caption);
  } else {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  }
}

}  // namespace

void InstallMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard<std::mutex> lock(g_handler_mutex);
  g_handler = std::move(handler);
}

void ShowSystemMessage(const std::string& text, const std::string& caption) {
  if (IsMainThread()) {
    Deliver(text, caption);
  } else {
    PostToMainThread([text, caption] { Deliver(text, caption); });
  }
}

}  // namespace platform
