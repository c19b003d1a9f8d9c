/*
 * Keeps a fixed table of paths that the SIGINT and SIGTERM handler walks, undoing each entry in
 * use before the signal ends the program. enrolForStop installs the handler on its first call and
 * fills a free slot, and releaseForStop frees it again. The used flag tells the handler which
 * slots are complete.
 */
#include "replay/OutputCleanup.h"

#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace braxcso {

namespace {

constexpr int kMaxSlots = 192;

struct Slot {
  std::atomic<bool> used{false};
  OnStop what = OnStop::Remove;
  char path[PATH_MAX] = {};
  char putBackTo[PATH_MAX] = {};
};
Slot g_slots[kMaxSlots];

// The signal is blocked while its handler runs, so the raised one takes effect, with the default
// action, on return.
extern "C" void undoAndStop(int signal) {
  for (Slot& slot : g_slots) {
    if (!slot.used.load()) continue;
    if (slot.what == OnStop::PutBack)
      ::rename(slot.path, slot.putBackTo);
    else
      ::unlink(slot.path);
  }
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void installHandlers() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_handler = undoAndStop;
    sigemptyset(&action.sa_mask);
    // The other stop signal waits while the handler runs: one pass over the slots is enough.
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    for (int signal : {SIGINT, SIGTERM}) {
      struct sigaction previous {};
      if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
      ::sigaction(signal, &action, nullptr);
    }
    return true;
  }();
  static_cast<void>(installed);
}

}  // namespace

int enrolForStop(const std::string& path, OnStop what, const std::string& putBackTo) {
  installHandlers();
  // A length of PATH_MAX is already too long, as the closing null needs a byte.
  if (path.size() >= PATH_MAX || putBackTo.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kMaxSlots; ++i) {
    Slot& slot = g_slots[i];
    if (slot.used.load()) continue;
    slot.what = what;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    std::memcpy(slot.putBackTo, putBackTo.c_str(), putBackTo.size() + 1);
    // Set last, so that a signal during the copying skips the half-written slot.
    slot.used.store(true);
    return i;
  }
  return -1;
}

void releaseForStop(int slot) {
  if (slot >= 0 && slot < kMaxSlots) g_slots[slot].used.store(false);
}

// Saves the earlier mask, so an inner hold that ends leaves an outer one in force.
SignalsHeld::SignalsHeld() {
  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGINT);
  sigaddset(&held, SIGTERM);
  ::sigprocmask(SIG_BLOCK, &held, &_previous);
}

SignalsHeld::~SignalsHeld() {
  ::sigprocmask(SIG_SETMASK, &_previous, nullptr);
}

}  // namespace braxcso
