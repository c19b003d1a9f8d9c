// What a stop by SIGINT or SIGTERM undoes of the output files: temporary files are removed, a file
// put in place where there was none is removed, and an old file kept aside is put back over the
// new one. The handler touches nothing but fixed slots and calls nothing but unlink and rename, so
// it may run at any moment; it then stops the program with the signal as before. A signal the
// caller chose to ignore stays ignored.
//
// Called on the program's main thread only; the paths are copied, nothing is kept past a call.
#pragma once

#include <signal.h>

#include <string>

namespace braxcso {

enum class OnStop {
  Remove,   // unlink the path
  PutBack,  // rename the path onto the slot's other path
};

// Enrols `path` (and, for PutBack, the path it goes back to). Returns the slot, or -1 when every
// slot is taken or a path is too long; such a path is left alone by a stop.
int enrolForStop(const std::string& path, OnStop what, const std::string& putBackTo = {});
// Frees the slot (-1 does nothing); a stop no longer touches its path.
void releaseForStop(int slot);

// SIGINT and SIGTERM wait while an object of this type lives, so that a stop never lands between
// the moves of one commit; one that came meanwhile is handled when it ends.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t _previous;  // the caller's signal mask
};

}  // namespace braxcso
