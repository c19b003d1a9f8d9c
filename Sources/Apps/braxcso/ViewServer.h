// The interactive viewer's web server: the page and its API on the loopback interface, with the
// session run on one worker thread.
//
// Requests are refused before any work when their Host header does not name this server on
// loopback (so that a page on another site cannot reach it by rebinding a name to 127.0.0.1),
// when a POST comes from another origin, when the body is over kMaxRequestBodyBytes, and when it
// is sent chunked (which the HTTP library would read without a bound).
#pragma once

#include <memory>
#include <string>

#include "Error.h"
#include "Scene.h"

namespace httplib {
class Server;
}

namespace braxcso {

class ViewDocument;
class ViewWorker;

// Largest request body taken, in bytes. The biggest the page sends is a batch of mouse events
// (kMaxEventsPerRequest of them fit in well under this).
constexpr std::size_t kMaxRequestBodyBytes = 256 * 1024;
// A client that sends or takes nothing for this long is dropped.
constexpr int kSocketTimeoutSeconds = 5;
// Threads that read and write HTTP; the session's work runs on the worker whatever their count.
constexpr int kHttpThreads = 4;

class ViewServer {
 public:
  // Loads the plug-in (`pluginPath`, or the default place when empty) and sets up the scene, on
  // the worker thread. Throws PluginError, SessionError.
  ViewServer(const Scene& scene, const std::string& pluginPath);
  // Stops serving and tears the session down on the worker thread.
  ~ViewServer();
  ViewServer(const ViewServer&) = delete;
  ViewServer& operator=(const ViewServer&) = delete;

  // Binds 127.0.0.1:`port`, a free port when `port` is 0, and returns the port. Throws
  // ViewServerError when the port cannot be had.
  int bind(int port);
  // Answers requests until stop(); call after bind(). False when serving failed.
  bool serve();
  // Makes serve() return; safe from any thread, also before serve() has started.
  void stop();

 private:
  void installRoutes();

  std::unique_ptr<ViewWorker> _worker;
  std::unique_ptr<ViewDocument> _document;  // used on the worker thread only
  std::unique_ptr<httplib::Server> _http;
  int _port = 0;
};

}  // namespace braxcso
