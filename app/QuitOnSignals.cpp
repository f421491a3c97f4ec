// SPDX-License-Identifier: BSD-3-Clause
#include "QuitOnSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <QCoreApplication>
#include <QSocketNotifier>

namespace {

// Written by the handler, so async-signal-safe only.
volatile std::sig_atomic_t gWriteEnd = -1;

// Passes the signal on as one byte in the pipe. write may change errno, so the interrupted code
// gets its own value back. The result can be ignored: a full pipe already holds bytes that wake
// the notifier.
extern "C" void onQuitSignal(int signal) {
  const int savedErrno = errno;
  const auto byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] const ssize_t ignored = ::write(gWriteEnd, &byte, 1);
  errno = savedErrno;
}

}  // namespace

QuitOnSignals::QuitOnSignals(QObject* parent) : QObject(parent) {
  // Without a pipe, notifier_ stays null, no handler is installed and the destructor has nothing
  // to undo. O_NONBLOCK keeps the handler's write and the loop in received from waiting.
  if (::pipe2(pipe_.data(), O_CLOEXEC | O_NONBLOCK) != 0) return;
  // Set before the handlers are installed, since a signal may arrive right after sigaction.
  gWriteEnd = pipe_[1];
  notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &QuitOnSignals::received);
  struct sigaction action {};
  action.sa_handler = onQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &action, &previous_[i]);
}

QuitOnSignals::~QuitOnSignals() {
  if (!notifier_) return;
  // The old handlers come back first, so that a later signal does not write to a closed pipe.
  for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &previous_[i], nullptr);
  gWriteEnd = -1;
  delete notifier_;
  ::close(pipe_[0]);
  ::close(pipe_[1]);
}

void QuitOnSignals::received() {
  unsigned char drained[16];
  // Empties the pipe until read fails for lack of data; a byte left behind would activate the
  // notifier again.
  while (::read(pipe_[0], drained, sizeof drained) > 0) {
  }
  QCoreApplication::exit(0);
}
