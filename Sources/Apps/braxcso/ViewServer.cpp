#include "ViewServer.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "Plugin.h"
#include "SceneReader.h"
#include "ViewAssets.h"
#include "ViewDocument.h"
#include "ViewWorker.h"

namespace braxcso {

namespace {

using json = nlohmann::ordered_json;

constexpr const char* kLoopbackAddress = "127.0.0.1";
constexpr const char* kJsonType = "application/json";
// The page loads only its own files; the slice comes as a data-free PNG from the same server.
constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob:; "
    "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'";

std::string lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The names this server answers to: loopback with its port. Anything else (a name an attacker
// pointed at 127.0.0.1, another port) is refused.
bool isOwnHost(const std::string& host, int port) {
  const std::string p = ":" + std::to_string(port);
  const std::string h = lowercase(host);
  return h == kLoopbackAddress + p || h == "localhost" + p || h == "[::1]" + p;
}

void sendError(httplib::Response& res, int status, const std::string& reason) {
  res.status = status;
  res.set_content(json{{"error", reason}}.dump(), kJsonType);
}

// Refuses the request before its body is read (the connection closes after every answer, see
// installRoutes).
httplib::Server::HandlerResponse refuse(httplib::Response& res, int status,
                                        const std::string& reason) {
  sendError(res, status, reason);
  return httplib::Server::HandlerResponse::Handled;
}

bool isDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](unsigned char c) { return std::isdigit(c) != 0; });
}

}  // namespace

ViewServer::ViewServer(const Scene& scene, const std::string& pluginPath)
    : _worker(std::make_unique<ViewWorker>()), _http(std::make_unique<httplib::Server>()) {
  // The plug-in is loaded, and its processor made, on the thread that will make every call.
  _worker->run(
      [&] { _document = std::make_unique<ViewDocument>(Plugin::find(pluginPath), scene); });
  installRoutes();
}

ViewServer::~ViewServer() {
  stop();
  _http.reset();
  _worker->run([&] { _document.reset(); });
  _worker.reset();
}

int ViewServer::bind(int port) {
  if (port == 0) {
    _port = _http->bind_to_any_port(kLoopbackAddress);
    if (_port <= 0) throw ViewServerError("cannot listen on 127.0.0.1: no free port");
  } else {
    if (!_http->bind_to_port(kLoopbackAddress, port))
      throw ViewServerError("cannot listen on 127.0.0.1:" + std::to_string(port) +
                            " (in use, or not allowed)");
    _port = port;
  }
  return _port;
}

bool ViewServer::serve() {
  return _http->listen_after_bind();
}

void ViewServer::stop() {
  if (_http) _http->stop();
}

void ViewServer::installRoutes() {
  httplib::Server& http = *_http;
  http.new_task_queue = [] { return new httplib::ThreadPool(kHttpThreads); };
  http.set_read_timeout(kSocketTimeoutSeconds, 0);
  http.set_write_timeout(kSocketTimeoutSeconds, 0);
  // One request per connection. A refused request's body is never read, and the connection must
  // not go on to take that body for the next request; the library only closes after a request
  // when it was told so before the request came. Loopback connections cost next to nothing.
  http.set_keep_alive_max_count(1);
  http.set_payload_max_length(kMaxRequestBodyBytes);

  // Runs before the body is read.
  http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (!req.has_header("Host") || !isOwnHost(req.get_header_value("Host"), _port))
      return refuse(
          res, 403,
          "unexpected Host header: this server answers to 127.0.0.1:" + std::to_string(_port) +
              " and localhost:" + std::to_string(_port) + " only");
    if (req.has_header("Transfer-Encoding"))
      return refuse(res, 411,
                    "chunked or encoded request bodies are not accepted; "
                    "send the body with a Content-Length");
    if (req.has_header("Content-Length")) {
      const std::string length = req.get_header_value("Content-Length");
      if (!isDigits(length) || length.size() > 12)
        return refuse(res, 400, "malformed Content-Length");
      if (std::stoull(length) > kMaxRequestBodyBytes)
        return refuse(
            res, 413,
            "request body over the limit of " + std::to_string(kMaxRequestBodyBytes) + " bytes");
    }
    // A page of another site may post to a local server; browsers name it in Origin.
    if (req.method != "GET" && req.method != "HEAD" && req.has_header("Origin") &&
        lowercase(req.get_header_value("Origin")) !=
            "http://" + lowercase(req.get_header_value("Host")))
      return refuse(res, 403, "requests from another origin are not accepted");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Cache-Control", "no-store");
    return httplib::Server::HandlerResponse::Unhandled;
  });
  http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty())
      sendError(res, res.status, res.status == 404 ? "not found" : "request refused");
  });
  http.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr failure) {
        std::string reason = "internal error";
        try {
          if (failure) std::rethrow_exception(failure);
        } catch (const std::exception& e) {
          reason = e.what();
        } catch (...) {
        }
        sendError(res, 500, reason);
      });

  auto serveAsset = [](const httplib::Request& req, httplib::Response& res) {
    const ViewAsset* asset = findViewAsset(req.path);
    if (!asset) return sendError(res, 404, "not found");
    res.set_content(reinterpret_cast<const char*>(asset->data), asset->size, asset->contentType);
    res.set_header("Content-Security-Policy", kContentSecurityPolicy);
  };
  for (const char* path : {"/", "/app.js", "/style.css"}) http.Get(path, serveAsset);

  // Runs `work` (parsing on this thread, the session's part on the worker) and answers with its
  // JSON, or with the status its failure stands for.
  auto answer = [](httplib::Response& res, const std::function<json()>& work) {
    try {
      res.set_content(work().dump(), kJsonType);
    } catch (const RequestError& e) {
      sendError(res, 400, e.what());
    } catch (const ViewConflict& e) {
      sendError(res, 409, e.what());
    } catch (const std::exception& e) {
      sendError(res, 500, e.what());
    }
  };
  auto onWorker = [this](auto job) { return _worker->run([&] { return job(*_document); }); };

  http.Get("/api/state", [=](const httplib::Request&, httplib::Response& res) {
    answer(res, [&] { return onWorker([](ViewDocument& d) { return d.state(); }); });
  });
  http.Get("/api/scene", [=](const httplib::Request&, httplib::Response& res) {
    const std::string text = onWorker([](ViewDocument& d) { return d.sceneFileText(); });
    res.set_content(text, kJsonType);
    res.set_header("Content-Disposition", "attachment; filename=\"scene.json\"");
  });
  http.Get("/api/slice.png", [=](const httplib::Request&, httplib::Response& res) {
    const std::string png = onWorker([](ViewDocument& d) { return d.slicePng(); });
    if (png.empty()) return sendError(res, 404, "the scene's image has no voxel values");
    res.set_content(png, "image/png");
  });
  http.Post("/api/events", [=](const httplib::Request& req, httplib::Response& res) {
    answer(res, [&] {
      const std::vector<SceneEvent> events = parseEventsRequest(req.body);
      return onWorker([&](ViewDocument& d) { return d.applyEvents(events); });
    });
  });
  http.Post("/api/select", [=](const httplib::Request& req, httplib::Response& res) {
    answer(res, [&] {
      const SelectRequest select = parseSelectRequest(req.body);
      return onWorker([&](ViewDocument& d) { return d.select(select); });
    });
  });
  http.Post("/api/fields", [=](const httplib::Request& req, httplib::Response& res) {
    answer(res, [&] {
      return onWorker([&](ViewDocument& d) {
        // Read against the current fields, on the worker, so that partial changes compose.
        return d.setFields(parseFieldsRequest(req.body, d.fields()));
      });
    });
  });
  http.Post("/api/view", [=](const httplib::Request& req, httplib::Response& res) {
    answer(res, [&] {
      const ViewRequest view = parseViewRequest(req.body);
      return onWorker([&](ViewDocument& d) { return d.setView(view); });
    });
  });
  http.Post("/api/undo", [=](const httplib::Request&, httplib::Response& res) {
    answer(res, [&] { return onWorker([](ViewDocument& d) { return d.undo(); }); });
  });
  http.Post("/api/redo", [=](const httplib::Request&, httplib::Response& res) {
    answer(res, [&] { return onWorker([](ViewDocument& d) { return d.redo(); }); });
  });
}

}  // namespace braxcso
