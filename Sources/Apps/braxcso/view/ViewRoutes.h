// The viewer's API: each request path to the document call that answers it, and the answers'
// shape. The server (ViewServer) reads requests and writes answers; everything here runs on its
// worker thread, the only thread that calls into a document or the plug-in.
#pragma once

#include <boost/beast/http/verb.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "session/Plugin.h"
#include "view/ViewDocument.h"

namespace braxcso {

constexpr const char* kJsonType = "application/json";
// Opening a scene file from the page sends the whole file (so its body may be larger).
constexpr const char* kOpenScenePath = "/api/open";

// What a request is answered with.
struct Answer {
  unsigned status = 200;
  std::string contentType = kJsonType;
  std::shared_ptr<const std::string> body;
  bool isPage = false;           // one of the page's files: gets the Content-Security-Policy
  std::string downloadFileName;  // "" unless the answer is a download
  std::vector<std::pair<std::string, std::string>> headers;  // further header fields
  // The body went to the stream answerApi was given, in pieces; `body` is empty.
  bool streamed = false;
};

Answer textAnswer(unsigned status, std::string body, std::string contentType = kJsonType);
// {"error": reason} with `status`.
Answer errorAnswer(unsigned status, const std::string& reason);

// A request as read, handed to the routes.
struct Request {
  boost::beast::http::verb method = boost::beast::http::verb::unknown;
  std::string path;   // without the query
  std::string query;  // after the '?', "" without one
  std::string body;
};

// The document the API answers from and the plug-in new documents are made with. Used on the
// worker thread only.
struct ViewDocuments {
  std::shared_ptr<Plugin> plugin;
  std::unique_ptr<ViewDocument> document;
  // Destroys `document`; the server waits first for any picture of its image being made.
  std::function<void()> drop;
};

// Longest page name taken from a query.
constexpr std::size_t kMaxPageNameLength = 64;

// Who asks, from the query: "document=D&since=R&page=NAME", each optional; a value that is not a
// number (a name not of letters and digits) counts as not given.
ViewClient parseClient(const std::string& query);

// The slice picture's path, and what its query asks for: "scale=S", the screen's pixels per
// device pixel, for the part of the slice the view shows at the screen's resolution (without it,
// the whole slice at the image's own). Throws a Request Error for a scale that is not a number
// above 0 and at most kMaxViewportPixels.
constexpr const char* kSlicePicturePath = "/api/slice.png";
std::optional<double> parsePictureScale(const std::string& query);

// The answer to an /api/ request (the slice picture aside, which the server makes beside the
// worker): 200 with the document's JSON, or an error answer whose body names the reason (400 for
// a bad request, 404, 405 for the wrong method, 409 for a conflict, 503 without a document). A
// stale edit's 409 also holds the changes since the page's revision ("state").
// Opening a scene replaces the document only when the new one could be made.
//
// With `stream`, the answers that carry a state of the list (GET /api/state, and a scene opened
// from the page) are 200 JSON made in pieces and handed to `stream` as they are made, all of one
// revision; the answer returned then says so (`streamed`). Made otherwise when something fails
// before the first piece; after it, the answer returned is an error and the pieces sent so far
// are not a whole body.
Answer answerApi(ViewDocuments& documents, const Request& request,
                 const ViewDocument::TextSink* stream = nullptr);

}  // namespace braxcso
