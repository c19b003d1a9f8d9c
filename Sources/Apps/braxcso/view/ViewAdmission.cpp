#include "view/ViewAdmission.h"

#include <algorithm>
#include <boost/beast/core/string.hpp>
#include <cctype>

#include "view/ViewRoutes.h"

namespace braxcso {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;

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

// "application/json", with parameters (a charset) or not, in any case.
bool isJsonType(beast::string_view type) {
  const beast::string_view bare = type.substr(0, type.find(';'));
  std::size_t end = bare.size();
  while (end > 0 && (bare[end - 1] == ' ' || bare[end - 1] == '\t')) --end;
  return beast::iequals(bare.substr(0, end), kJsonType);
}

}  // namespace

std::optional<HeadRefusal> refusalOfHead(const http::request_header<http::fields>& head, int port) {
  const auto host = head.find(http::field::host);
  // Two Host fields could name two servers to two readers of the request.
  if (head.count(http::field::host) > 1) return HeadRefusal{400, "more than one Host header"};
  if (host == head.end() || !isOwnHost(std::string(host->value()), port))
    return HeadRefusal{
        403, "unexpected Host header: this server answers to 127.0.0.1:" + std::to_string(port) +
                 " and localhost:" + std::to_string(port) + " only"};
  // A page of another site may post to a local server; browsers name it in Origin.
  const auto origin = head.find(http::field::origin);
  if (head.method() != http::verb::get && head.method() != http::verb::head &&
      origin != head.end() &&
      lowercase(std::string(origin->value())) != "http://" + lowercase(std::string(host->value())))
    return HeadRefusal{403, "requests from another origin are not accepted"};
  // A browser names where a request comes from; only this page's own requests and navigations
  // are taken. A link from elsewhere may open the page itself (a navigation reads nothing back).
  const auto fetchSite = head.find("Sec-Fetch-Site");
  const bool navigation =
      head.method() == http::verb::get && beast::iequals(head["Sec-Fetch-Mode"], "navigate");
  if (fetchSite != head.end() && !navigation &&
      !beast::iequals(fetchSite->value(), "same-origin") &&
      !beast::iequals(fetchSite->value(), "none"))
    return HeadRefusal{403, "requests from another site are not accepted"};
  // A form of another site can post only a few plain types without asking first; the API takes
  // JSON alone.
  if (head.method() == http::verb::post && !isJsonType(head[http::field::content_type]))
    return HeadRefusal{415, std::string("POST requests must be sent as ") + kJsonType};
  return std::nullopt;
}

}  // namespace braxcso
