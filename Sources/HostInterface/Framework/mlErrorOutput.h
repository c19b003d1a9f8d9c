// The host's error output: every message is printed to standard error and kept, with all its
// arguments, where the host (and its tests) can read it. It may be called from any thread:
// messages are kept and printed under one lock, in the order they arrive. The texts are copied;
// no pointer passed in is kept past the call.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace ml {

class Base;
class RuntimeType;

enum MLMessageType {
  ML_INFORMATION_MESSAGE = 0,
  ML_WARNING_MESSAGE = 1,
  ML_ERROR_MESSAGE = 2,
  ML_FATAL_MESSAGE = 3,
};

// One reported message, as it was handed in. Null texts are kept as empty strings with the
// matching *IsNull flag set.
struct MLMessage {
  MLMessageType type = ML_INFORMATION_MESSAGE;
  std::string library;
  std::string prefix;
  std::string function;
  int errorCode = 0;
  std::string reason;
  std::string file;
  int line = 0;
  const Base* object = nullptr;
  const RuntimeType* runtimeType = nullptr;
  bool libraryIsNull = false, prefixIsNull = false, functionIsNull = false, reasonIsNull = false,
       fileIsNull = false;
};

class ErrorOutput {
 public:
  // Reports a message: the library or subsystem reporting it, a prefix for the function name, the
  // function, an error code, the reason, the source file and line it comes from, and the object
  // and runtime type it concerns (both may be null).
  void printAndNotify(MLMessageType type, const char* library, const char* prefix,
                      const char* function, int errorCode, const char* reason, const char* file,
                      int line, const Base* object, const RuntimeType* runtimeType);

  // A copy of every message reported so far, oldest first.
  std::vector<MLMessage> getMessages() const;
  std::size_t getNumMessages() const;
  void clearMessages();
  // Whether messages are also printed to standard error (on by default).
  void setPrintingEnabled(bool enabled);

 private:
  mutable std::mutex _mutex;
  std::vector<MLMessage> _messages;
  bool _printing = true;
};

// The host's one error output.
extern ErrorOutput MLErrorOutput;

// Reports a fatal error raised at `file`, `line`, with `errorCode`, through MLErrorOutput (message
// type ML_FATAL_MESSAGE, library "ML", function "FATAL"). The host does not stop: the caller
// decides how to go on.
void MLPrintAndNotifyFatal(const char* file, int line, int errorCode);

}  // namespace ml
