// SIGINT and SIGTERM as a note for the transfer under way; see plc_session.h. Apart from the
// session, so that every user of the progress watch links it (tarvoctl, the Python module).
#include <csignal>

#include "plc_session.h"

namespace tarvoctl {

namespace {

volatile sig_atomic_t gInterrupted = 0;

void OnSignal(int) { gInterrupted = 1; }

}  // namespace

bool Interrupted() { return gInterrupted != 0; }

InterruptHandlers::InterruptHandlers() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // Calls under way go on (their results are judged afterwards); the next signal is fatal.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigaction(SIGINT, &action, &previousInt_);
  sigaction(SIGTERM, &action, &previousTerm_);
}

InterruptHandlers::~InterruptHandlers() {
  sigaction(SIGINT, &previousInt_, nullptr);
  sigaction(SIGTERM, &previousTerm_, nullptr);
}

}  // namespace tarvoctl
