#include "view/ViewRoutes.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <nlohmann/json.hpp>

#include "DicomStructureSet.h"
#include "scene/Error.h"
#include "scene/Limits.h"
#include "scene/SceneReader.h"
#include "view/ViewRequests.h"

namespace braxcso {

namespace http = boost::beast::http;
using json = nlohmann::ordered_json;

Answer textAnswer(unsigned status, std::string body, std::string contentType) {
  Answer a;
  a.status = status;
  a.contentType = std::move(contentType);
  a.body = std::make_shared<const std::string>(std::move(body));
  return a;
}

Answer errorAnswer(unsigned status, const std::string& reason) {
  return textAnswer(status, json{{"error", reason}}.dump());
}

namespace {

// Calls `take(name, value)` for each "name=value" of a query, in order; a part without '=' is
// left out.
void forEachQueryPair(const std::string& query,
                      const std::function<void(const std::string&, const std::string&)>& take) {
  std::size_t at = 0;
  while (at < query.size()) {
    std::size_t end = query.find('&', at);
    if (end == std::string::npos) end = query.size();
    const std::string pair = query.substr(at, end - at);
    at = end + 1;
    const std::size_t eq = pair.find('=');
    if (eq != std::string::npos) take(pair.substr(0, eq), pair.substr(eq + 1));
  }
}

// `value` read whole as a number, or nothing.
template <typename Number>
std::optional<Number> wholeNumber(const std::string& value) {
  Number number{};
  const auto [last, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (ec != std::errc() || last != value.data() + value.size()) return std::nullopt;
  return number;
}

}  // namespace

ViewClient parseClient(const std::string& query) {
  ViewClient client;
  forEachQueryPair(query, [&](const std::string& name, const std::string& value) {
    if (name == "page") {
      // A page names itself with letters and digits; anything else is no name.
      if (value.size() <= kMaxPageNameLength &&
          std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isalnum(c); }))
        client.page = value;
      return;
    }
    const std::optional<long long> number = wholeNumber<long long>(value);
    if (!number) return;
    if (name == "since") client.since = *number;
    if (name == "document") client.document = *number;
  });
  return client;
}

std::optional<double> parsePictureScale(const std::string& query) {
  std::optional<double> scale;
  forEachQueryPair(query, [&](const std::string& name, const std::string& value) {
    if (name != "scale") return;
    scale = wholeNumber<double>(value);
    // (Not-a-number fails both comparisons.)
    if (!scale || !(*scale > 0.0 && *scale <= kMaxViewportPixels))
      throw RequestError("scale: expected a number above 0 and at most " +
                         std::to_string(kMaxViewportPixels));
  });
  return scale;
}

namespace {

// The state of `document` for `client`: handed to `stream` when there is one, else as the body.
Answer stateAnswer(ViewDocument& document, const ViewClient& client,
                   const ViewDocument::TextSink* stream) {
  if (!stream) return textAnswer(200, document.state(client));
  document.state(client, *stream);
  Answer a;
  a.streamed = true;
  return a;
}

}  // namespace

Answer answerApi(ViewDocuments& documents, const Request& request,
                 const ViewDocument::TextSink* stream) {
  std::unique_ptr<ViewDocument>& document = documents.document;
  struct Route {
    const char* path;
    http::verb method;
    std::function<std::string(ViewDocument&, const std::string&, const ViewClient&)> run;
  };
  using C = const ViewClient&;
  using B = const std::string&;
  static const Route routes[] = {
      {"/api/events", http::verb::post,
       [](ViewDocument& d, B body, C c) { return d.applyEvents(parseEventsRequest(body), c); }},
      {"/api/select", http::verb::post,
       [](ViewDocument& d, B body, C c) { return d.select(parseSelectRequest(body), c); }},
      // Read against the current fields, so that partial changes compose.
      {"/api/fields", http::verb::post,
       [](ViewDocument& d, B body, C c) {
         return d.setFields(parseFieldsRequest(body, d.fields()), c);
       }},
      {"/api/view", http::verb::post,
       [](ViewDocument& d, B body, C c) { return d.setView(parseViewRequest(body), c); }},
      {"/api/cancel", http::verb::post, [](ViewDocument& d, B, C c) { return d.cancelStroke(c); }},
      {"/api/probe", http::verb::post,
       [](ViewDocument& d, B body, C) { return d.probe(parseProbeRequest(body)).dump(); }},
      {"/api/undo", http::verb::post, [](ViewDocument& d, B, C c) { return d.undo(c); }},
      {"/api/redo", http::verb::post, [](ViewDocument& d, B, C c) { return d.redo(c); }},
  };
  if (!document) return errorAnswer(503, "the server is stopping");
  if (request.path == "/api/scene") {
    if (request.method != http::verb::get) return errorAnswer(405, "use GET");
    Answer a = textAnswer(200, document->sceneFileText());
    a.downloadFileName = "scene.json";
    return a;
  }
  // The edited structure set, made in a temporary file and sent as a download: the page never
  // names a place on this machine to write to.
  if (request.path == "/api/rtstruct") {
    if (request.method != http::verb::get && request.method != http::verb::post)
      return errorAnswer(405, "use GET or POST");
    try {
      // POST may name the Structure Set Label: {"label": "..."} ("" keeps the one the file gets
      // otherwise).
      std::string label;
      if (request.method == http::verb::post && !request.body.empty()) {
        const json body = json::parse(request.body, nullptr, false);
        if (!body.is_object() || (body.contains("label") && !body["label"].is_string()))
          return errorAnswer(400, "the body must be {\"label\": text}");
        if (body.contains("label")) label = body["label"].get<std::string>();
        const std::string problem = dicom::labelProblem(label);
        if (!problem.empty()) return errorAnswer(400, problem);
      }
      const SavedStructureSet saved = document->structureSetFile(label);
      Answer a = textAnswer(200, saved.bytes, "application/dicom");
      a.downloadFileName = document->structureSetFileName();
      a.headers = {{"X-SOP-Instance-UID", saved.sopInstanceUid},
                   {"X-Edited-Contours", std::to_string(saved.editedContours)}};
      return a;
    } catch (const ViewConflict& e) {
      return errorAnswer(409, e.what());
    } catch (const SceneError& e) {
      return errorAnswer(404, e.what());
    } catch (const std::exception& e) {
      return errorAnswer(500, e.what());
    }
  }
  if (request.path == kOpenScenePath) {
    if (request.method != http::verb::post) return errorAnswer(405, "use POST");
    // The old document stays when the new scene cannot be read or set up.
    try {
      Scene scene = parseScene(request.body, "the opened file");
      // Which files this machine reads is for its command line to say, not for a page.
      if (scene.dicom)
        throw RequestError(
            "the opened file: /dicom: a scene opened from the page cannot name "
            "DICOM files; open it with braxcso view SCENE.json");
      auto opened =
          std::make_unique<ViewDocument>(documents.plugin, scene, std::move(scene.contours));
      documents.drop();
      document = std::move(opened);
    } catch (const std::exception& e) {
      return errorAnswer(400, e.what());
    }
    try {
      return stateAnswer(*document, {}, stream);
    } catch (const std::exception& e) {
      return errorAnswer(500, e.what());
    }
  }
  if (request.path == "/api/state") {
    if (request.method != http::verb::get) return errorAnswer(405, "use GET");
    try {
      return stateAnswer(*document, parseClient(request.query), stream);
    } catch (const std::exception& e) {
      return errorAnswer(500, e.what());
    }
  }
  for (const Route& route : routes) {
    if (request.path != route.path) continue;
    if (request.method != route.method)
      return errorAnswer(405,
                         std::string("use ") + (route.method == http::verb::get ? "GET" : "POST"));
    try {
      return textAnswer(200, route.run(*document, request.body, parseClient(request.query)));
    } catch (const ViewStale& e) {
      // The page takes the changes and tries again on the revision it now holds.
      return textAnswer(
          409, json{{"error", e.what()}}.dump().insert(1, "\"state\":" + e.changes() + ","));
    } catch (const RequestError& e) {
      return errorAnswer(400, e.what());
    } catch (const ViewConflict& e) {
      return errorAnswer(409, e.what());
    } catch (const std::exception& e) {
      return errorAnswer(500, e.what());
    }
  }
  return errorAnswer(404, "not found");
}

}  // namespace braxcso
