// The interactive viewer's web server: the page and its API on the loopback interface, with the
// session run on one worker thread.
//
// Requests are refused before any work when their Host header does not name this server on
// loopback (so that a page on another site cannot reach it by rebinding a name to 127.0.0.1) or
// comes twice, when a POST comes from another origin or is not sent as JSON (which a form of
// another site cannot send without asking first), when the browser says it comes from another
// site (Sec-Fetch-Site), when the body is over kMaxRequestBodyBytes, and when it is sent chunked.
//
// One network thread reads and writes every connection without blocking (Boost.Beast on Asio),
// so a connection that is slow or silent costs a socket and a timer, never a thread: the session's
// work goes to the worker, a slice picture is compressed on a thread of its own, and the network
// thread only waits for sockets. The answers that carry the state of the whole list (see
// answerApi) are sent chunked, each piece as soon as the worker has made it. Each connection must
// deliver its whole request within kRequestDeadlineSeconds of connecting, serves that one request
// and closes. At most kMaxOpenConnections are open; past that, the oldest one still sending its
// request after kSlowClientTime is dropped for the newcomer, and without one the newcomer is
// answered 503 with Retry-After.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "scene/Error.h"
#include "scene/Scene.h"

namespace braxcso {

// Largest request body taken, in bytes. The biggest the page sends is a batch of mouse events
// (kMaxEventsPerRequest of them fit in well under this) or a scene file opened from the page.
constexpr std::size_t kMaxRequestBodyBytes = 256 * 1024;
// Largest request head (request line and headers) taken, in bytes.
constexpr std::size_t kMaxRequestHeadBytes = 16 * 1024;
// A connection must have sent its whole request this long after it was opened, and must have taken
// the whole answer this long after the answer was ready (a streamed one: its first piece);
// otherwise it is dropped.
constexpr int kRequestDeadlineSeconds = 5;
// Connections open at once; a browser opens a handful.
constexpr std::size_t kMaxOpenConnections = 64;
// A connection still sending its request this long after it opened may make room for a newcomer.
constexpr std::chrono::milliseconds kSlowClientTime{200};
// What a client turned away past the connection cap is told to wait, in seconds.
constexpr int kRetryAfterSeconds = 1;

class ViewServer {
 public:
  // Loads the plug-in (`pluginPath`, or the default place when empty; its processor type
  // `processorType`, or its only one when empty) and sets up the scene, on the worker thread.
  // Throws PluginError, SessionError.
  ViewServer(const Scene& scene, const std::string& pluginPath,
             const std::string& processorType = "");
  // The same with `contours` in place of the scene's own, moved into the document (see
  // ViewDocument): for a caller that keeps the scene for its image alone.
  ViewServer(const Scene& scene, std::vector<SceneContour>&& contours,
             const std::string& pluginPath, const std::string& processorType = "");
  // Stops serving and tears the session down on the worker thread.
  ~ViewServer();
  ViewServer(const ViewServer&) = delete;
  ViewServer& operator=(const ViewServer&) = delete;

  // Binds 127.0.0.1:`port`, a free port when `port` is 0, and returns the port. Throws
  // ViewServerError when the port cannot be had.
  int bind(int port);
  // Queues `job` on the worker thread ahead of every request: work that can wait until the
  // server listens (the pixel data of a DICOM series). Call before serve(); `job` must not throw.
  void runFirst(std::function<void()> job);
  // Answers requests on the calling thread until stop(); call after bind(). False when serving
  // failed.
  bool serve();
  // Makes serve() return; safe from any thread, also before serve() has started.
  void stop();

  struct Impl;

 private:
  std::unique_ptr<Impl> _impl;
};

}  // namespace braxcso
