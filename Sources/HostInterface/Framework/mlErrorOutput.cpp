#include "Framework/mlErrorOutput.h"

#include <cctype>
#include <cstdio>

#include "Framework/mlRuntime.h"

namespace ml {

ErrorOutput MLErrorOutput;

namespace {

const char* messageTypeName(MLMessageType type) {
  switch (type) {
    case ML_INFORMATION_MESSAGE:
      return "Information";
    case ML_WARNING_MESSAGE:
      return "Warning";
    case ML_ERROR_MESSAGE:
      return "Error";
    case ML_FATAL_MESSAGE:
      return "Fatal error";
  }
  return "Message";
}

// Keeps a printed message on one line: control characters (a newline in a reason, or one smuggled
// in through a field or file name) become spaces, so one report is always one line of the log.
std::string oneLine(const std::string& text) {
  std::string result = text;
  for (char& c : result) {
    if (std::iscntrl(static_cast<unsigned char>(c))) c = ' ';
  }
  return result;
}

std::string textOrEmpty(const char* text) {
  return text ? std::string(text) : std::string();
}

}  // namespace

void ErrorOutput::printAndNotify(MLMessageType type, const char* library, const char* prefix,
                                 const char* function, int errorCode, const char* reason,
                                 const char* file, int line, const Base* object,
                                 const RuntimeType* runtimeType) {
  MLMessage message;
  message.type = type;
  message.library = textOrEmpty(library);
  message.prefix = textOrEmpty(prefix);
  message.function = textOrEmpty(function);
  message.errorCode = errorCode;
  message.reason = textOrEmpty(reason);
  message.file = textOrEmpty(file);
  message.line = line;
  message.object = object;
  message.runtimeType = runtimeType;
  message.libraryIsNull = library == nullptr;
  message.prefixIsNull = prefix == nullptr;
  message.functionIsNull = function == nullptr;
  message.reasonIsNull = reason == nullptr;
  message.fileIsNull = file == nullptr;

  // Format: "<Type> [<library>] <prefix><function> (code <n>): <reason> [<file>:<line>] {<type>}"
  std::string printed = std::string(messageTypeName(type)) + " [" + message.library + "] " +
                        message.prefix + message.function + " (code " + std::to_string(errorCode) +
                        "): " + message.reason + " [" + message.file + ":" + std::to_string(line) +
                        "]";
  if (runtimeType) printed += std::string(" {") + runtimeType->getName() + "}";
  printed = oneLine(printed) + "\n";

  std::lock_guard<std::mutex> lock(_mutex);
  _messages.push_back(std::move(message));
  // Printed under the lock so that messages from several threads keep their order and do not
  // interleave; one fputs keeps the line in one piece.
  if (_printing) std::fputs(printed.c_str(), stderr);
}

std::vector<MLMessage> ErrorOutput::getMessages() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _messages;
}

std::size_t ErrorOutput::getNumMessages() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _messages.size();
}

void ErrorOutput::clearMessages() {
  std::lock_guard<std::mutex> lock(_mutex);
  _messages.clear();
}

void ErrorOutput::setPrintingEnabled(bool enabled) {
  std::lock_guard<std::mutex> lock(_mutex);
  _printing = enabled;
}

void MLPrintAndNotifyFatal(const char* file, int line, int errorCode) {
  MLErrorOutput.printAndNotify(ML_FATAL_MESSAGE, "ML", "Function=", "FATAL", errorCode,
                               "Fatal error; the caller continues without the failed step.", file,
                               line, nullptr, nullptr);
}

}  // namespace ml
