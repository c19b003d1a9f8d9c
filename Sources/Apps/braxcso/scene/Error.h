// The one error type of the host program. Every failure is an Error with a kind that says which
// part failed, so that a caller can answer each kind in its own way (an exit code, an HTTP status)
// without one class per part. what() is always one line, fit to show to the user.
#pragma once

#include <stdexcept>
#include <string>

namespace braxcso {

enum class ErrorKind {
  Scene,    // a scene file cannot be read
  Plugin,   // the plug-in cannot be found, loaded or used
  Usage,    // the command line is wrong
  Output,   // an output file cannot be written
  Session,  // the host or the plug-in refuses the scene's set-up
  Request,  // a viewer request body cannot be used
  Server,   // the viewer cannot listen
  Conflict  // a viewer change that cannot be made now (a stroke is in progress, nothing to undo)
};

class Error : public std::runtime_error {
 public:
  Error(ErrorKind kind, const std::string& message) : std::runtime_error(message), _kind(kind) {}
  ErrorKind kind() const { return _kind; }

 private:
  ErrorKind _kind;
};

// An Error of one fixed kind, so that `catch (const RequestError&)` catches that kind only.
template <ErrorKind K>
class ErrorOfKind : public Error {
 public:
  explicit ErrorOfKind(const std::string& message) : Error(K, message) {}
};

using SceneError = ErrorOfKind<ErrorKind::Scene>;
using PluginError = ErrorOfKind<ErrorKind::Plugin>;
using UsageError = ErrorOfKind<ErrorKind::Usage>;
using OutputError = ErrorOfKind<ErrorKind::Output>;
using SessionError = ErrorOfKind<ErrorKind::Session>;
using RequestError = ErrorOfKind<ErrorKind::Request>;
using ViewServerError = ErrorOfKind<ErrorKind::Server>;
using ViewConflict = ErrorOfKind<ErrorKind::Conflict>;

// Throws the Error of `kind` (as its ErrorOfKind type) with `message`.
[[noreturn]] void raise(ErrorKind kind, const std::string& message);

}  // namespace braxcso
