/*
 * Turns an ErrorKind chosen at run time into the matching exception type, so that a handler for
 * one kind catches it.
 */
#include "scene/Error.h"

namespace braxcso {

void raise(ErrorKind kind, const std::string& message) {
  switch (kind) {
    case ErrorKind::Scene:
      throw SceneError(message);
    case ErrorKind::Plugin:
      throw PluginError(message);
    case ErrorKind::Usage:
      throw UsageError(message);
    case ErrorKind::Output:
      throw OutputError(message);
    case ErrorKind::Session:
      throw SessionError(message);
    case ErrorKind::Request:
      throw RequestError(message);
    case ErrorKind::Server:
      throw ViewServerError(message);
    case ErrorKind::Conflict:
      throw ViewConflict(message);
  }
  // Reached only for a value outside the enumerators; throwing here keeps the [[noreturn]]
  // promise.
  throw Error(kind, message);
}

}  // namespace braxcso
