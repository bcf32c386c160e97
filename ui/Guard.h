// The handler guard: every event handler of our windows runs inside
// RunGuarded, so that no exception ever crosses Qt's event loop.
//
// A ConversionError (a text that had to be a number and is not) is shown to
// the user with its message and nothing else happens; the handler simply
// stops where it threw. Any other exception is shown the same way, with its
// own message.
#pragma once

#include <QObject>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "Dialogs.h"

// Thrown when a text that must be a number cannot be read as one.
class ConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "'<text>' is not a valid integer value".
inline ConversionError NotAnIntegerError(const std::string& text) {
  return ConversionError("'" + text + "' is not a valid integer value");
}

template <typename Handler>
void RunGuarded(Handler&& handler) noexcept {
  try {
    try {
      std::forward<Handler>(handler)();
    } catch (const std::bad_alloc&) {
      ShowMessage(QStringLiteral("Out of memory"));
    } catch (const std::exception& e) {
      ShowMessage(QString::fromUtf8(e.what()));
    } catch (...) {
      ShowMessage(QStringLiteral("Unexpected error"));
    }
  } catch (...) {
    // Showing the message failed as well: nothing more can be done here.
  }
}

// Connects a signal to a member handler without arguments, run guarded.
template <typename Sender, typename Signal, typename Owner>
void ConnectHandler(Sender* sender, Signal signal, Owner* owner, void (Owner::*handler)()) {
  QObject::connect(sender, signal, owner, [owner, handler] { RunGuarded([&] { (owner->*handler)(); }); });
}
