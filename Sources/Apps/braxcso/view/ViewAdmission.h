// Which requests the viewer's server takes, decided on a request's head alone, before its body is
// read: only requests to this server on loopback (so that a page on another site cannot reach it
// by pointing a name at 127.0.0.1), only from its own page, and POSTs only as JSON (so that a
// form of another site cannot send one without the browser asking first). Plain functions,
// called on the network thread.
#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <optional>
#include <string>

namespace braxcso {

// The only address the server listens on.
constexpr const char* kLoopbackAddress = "127.0.0.1";

// A request refused, with its status and the reason the answer gives.
struct HeadRefusal {
  unsigned status = 400;
  std::string reason;
};

// The refusal of a request whose head is `head`, sent to this server on 127.0.0.1:`port`, or
// none when it may go on. Refused: more than one Host field or none (400); a Host other than
// 127.0.0.1, localhost or [::1] with this port, in any case (403); an Origin other than the Host
// on anything but GET and HEAD (403); a Sec-Fetch-Site other than same-origin or none, except on
// a navigation (GET with Sec-Fetch-Mode navigate) (403); a POST whose Content-Type is not
// application/json, parameters allowed (415). The body's size and encoding are the server's to
// check.
std::optional<HeadRefusal> refusalOfHead(
    const boost::beast::http::request_header<boost::beast::http::fields>& head, int port);

}  // namespace braxcso
