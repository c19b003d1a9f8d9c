#include "view/ViewServer.h"

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <chrono>
#include <deque>
#include <functional>
#include <limits>
#include <list>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "image/PngEncoder.h"
#include "scene/Limits.h"
#include "session/Plugin.h"
#include "view/ViewAdmission.h"
#include "view/ViewAssets.h"
#include "view/ViewRoutes.h"
#include "view/ViewWorker.h"

namespace braxcso {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using json = nlohmann::ordered_json;

// The page loads only its own files, its worker included; the slice comes as a data-free PNG from
// the same server.
constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; worker-src 'self'; style-src 'self'; "
    "img-src 'self' blob:; connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; "
    "form-action 'none'";
// After its answer, a connection's unread request bytes are read and dropped for at most this
// long and this many bytes before it closes, so that closing does not reset the connection
// before the client has read the answer.
constexpr auto kDrainTime = std::chrono::milliseconds(500);
constexpr std::size_t kMaxDrainBytes = kMaxRequestHeadBytes + kMaxRequestBodyBytes;
// How long to wait before accepting again when accepting failed (out of file descriptors, say).
constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(50);
// Slice pictures kept for the next request of the same slice, part and size: a pan back and
// forth, or two pages on one document, asks for a few again.
constexpr std::size_t kPicturesKept = 8;

std::size_t bodyLimitFor(beast::string_view target) {
  return target.substr(0, target.find('?')) == kOpenScenePath ? kMaxSceneFileBytes
                                                              : kMaxRequestBodyBytes;
}
}  // namespace

class ViewConnection;

struct ViewServer::Impl {
  Impl() : acceptor(io), acceptRetry(io) {}
  ~Impl();

  void accept();
  void admit(tcp::socket socket);
  // Answers 503 with Retry-After on `socket` and closes it, without reading its request.
  void turnAway(tcp::socket socket);
  void handle(std::shared_ptr<ViewConnection> connection, Request request);
  void answerSlicePicture(std::shared_ptr<ViewConnection> connection, const std::string& query);
  // Destroys the document, on the worker, once no picture of its image is being made.
  void dropDocument() {
    encoder.run([] {});
    documents.document.reset();
  }

  // Open connections, oldest first; used on the network thread only. Declared before the
  // io_context, whose handlers hold connections that leave this list when they end.
  std::list<ViewConnection*> open;
  asio::io_context io{1};
  // The worker's answers and the pieces of its streamed ones reach their connections through
  // this, in the order they were made.
  asio::strand<asio::io_context::executor_type> answers = asio::make_strand(io);
  tcp::acceptor acceptor;
  asio::steady_timer acceptRetry;
  // Makes and compresses slice pictures, so that a large one does not hold up the worker.
  ViewWorker encoder;
  ViewWorker worker;
  ViewDocuments documents;  // used on the worker thread only
  int port = 0;

  // The last slice pictures made, newest first, by ViewDocument::sliceKey() and region; and the
  // grey scale of the last slice one was made of, so that a zoom or pan does not read the whole
  // slice again for its lowest and highest values.
  std::mutex pictureMutex;
  std::list<std::pair<std::string, std::shared_ptr<const std::string>>> pictures;
  std::string greyKey;
  GreyScale grey;
};

// One client connection: reads one request within the deadline, refuses it on its head alone
// when it must be refused, hands it to the routes, writes the answer and closes. A streamed answer
// goes out in chunks as its pieces come from the worker; those the socket has not taken yet wait
// here, so the worker never waits for a client. Lives as long as one of its asynchronous
// operations (or a job computing its answer) holds it; every member function runs on the network
// thread.
class ViewConnection : public std::enable_shared_from_this<ViewConnection> {
 public:
  ViewConnection(tcp::socket socket, ViewServer::Impl& server)
      : _stream(std::move(socket)),
        _server(server),
        _buffer(kMaxRequestHeadBytes + kMaxSceneFileBytes) {
    _place = _server.open.insert(_server.open.end(), this);
  }
  ~ViewConnection() { unlist(); }
  ViewConnection(const ViewConnection&) = delete;
  ViewConnection& operator=(const ViewConnection&) = delete;

  void start() {
    _stream.expires_after(std::chrono::seconds(kRequestDeadlineSeconds));
    _parser.emplace();
    _parser->header_limit(static_cast<std::uint32_t>(kMaxRequestHeadBytes));
    // The body's length is judged after the head has been checked (see onHead). (No limit at all,
    // boost::none, would refuse every body: the parser compares the length with an empty optional.)
    _parser->body_limit(std::numeric_limits<std::uint64_t>::max());
    http::async_read_header(
        _stream, _buffer, *_parser,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHead(ec); });
  }

  // Still sending its request, or being drained after its answer: may be dropped for a newcomer.
  bool isWaitingForClient() const { return _phase == Phase::Reading || _phase == Phase::Draining; }
  std::chrono::steady_clock::time_point openedAt() const { return _openedAt; }

  // Closes the connection at once; its pending operations end with an error.
  void drop() {
    unlist();
    _pieces.clear();
    beast::error_code ignored;
    _stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    _stream.close();
  }

  // Writes `answer` and closes; for a streamed answer, writes the end of its body after its
  // pieces. A streamed answer that failed after its first piece is cut short instead: the client
  // sees a body without its end.
  void send(Answer answer) {
    if (!_stream.socket().is_open()) return;
    if (_streaming && !answer.streamed) return drop();
    if (answer.streamed) {
      if (!_streaming) startStream();
      _streamEnded = true;
      return writeNextPiece();
    }
    _phase = Phase::Writing;
    _body = answer.body ? answer.body : std::make_shared<const std::string>();
    _response.emplace(static_cast<http::status>(answer.status), 11);
    setHead(*_response, answer);
    _response->body() = http::span_body<const char>::value_type(_body->data(), _body->size());
    _response->prepare_payload();
    _stream.expires_after(std::chrono::seconds(kRequestDeadlineSeconds));
    http::async_write(
        _stream, *_response,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onWritten(ec); });
  }

  // Queues the next piece of a streamed answer (200 JSON), whose head goes with the first.
  void sendPiece(std::string piece) {
    if (!_stream.socket().is_open()) return;
    if (!_streaming) startStream();
    if (!piece.empty()) _pieces.push_back(std::move(piece));
    writeNextPiece();
  }

 private:
  enum class Phase { Reading, Busy, Writing, Draining };

  void unlist() {
    if (!_listed) return;
    _server.open.erase(_place);
    _listed = false;
  }

  void refuse(unsigned status, const std::string& reason) { send(errorAnswer(status, reason)); }

  template <class Message>
  static void setHead(Message& message, const Answer& answer) {
    message.set(http::field::content_type, answer.contentType);
    message.set("X-Content-Type-Options", "nosniff");
    message.set(http::field::cache_control, "no-store");
    if (answer.isPage) message.set("Content-Security-Policy", kContentSecurityPolicy);
    if (!answer.downloadFileName.empty())
      message.set(http::field::content_disposition,
                  "attachment; filename=\"" + answer.downloadFileName + "\"");
    for (const auto& [name, value] : answer.headers) message.set(name, value);
    // One request per connection: a refused request's body is never read, and must not be taken
    // for a next request.
    message.keep_alive(false);
  }

  // Writes the head of a chunked answer; the answer's deadline starts with it.
  void startStream() {
    _phase = Phase::Writing;
    _streaming = true;
    _streamHead.emplace(http::status::ok, 11);
    setHead(*_streamHead, Answer{});
    _streamHead->chunked(true);
    _streamHeadWriter.emplace(*_streamHead);
    _stream.expires_after(std::chrono::seconds(kRequestDeadlineSeconds));
    _pieceWriting = true;
    http::async_write_header(_stream, *_streamHeadWriter,
                             [self = shared_from_this()](beast::error_code ec, std::size_t) {
                               self->onPieceWritten(ec);
                             });
  }

  // Writes the oldest waiting piece as a chunk, or the last chunk once the answer has ended; one
  // write at a time.
  void writeNextPiece() {
    if (_pieceWriting) return;
    if (!_pieces.empty()) {
      _piece = std::move(_pieces.front());
      _pieces.pop_front();
      _pieceWriting = true;
      return asio::async_write(_stream, http::make_chunk(asio::buffer(_piece)),
                               [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                 self->onPieceWritten(ec);
                               });
    }
    if (!_streamEnded) return;
    _pieceWriting = true;
    asio::async_write(_stream, http::make_chunk_last(),
                      [self = shared_from_this()](beast::error_code ec, std::size_t) {
                        self->_piece.clear();
                        self->onWritten(ec);
                      });
  }

  void onPieceWritten(beast::error_code ec) {
    _pieceWriting = false;
    if (ec) return drop();
    writeNextPiece();
  }

  void onHead(beast::error_code ec) {
    if (ec) return refuseUnreadable(ec);
    const auto& head = _parser->get();
    if (const std::optional<HeadRefusal> refusal = refusalOfHead(head, _server.port))
      return refuse(refusal->status, refusal->reason);
    if (head.count(http::field::transfer_encoding) > 0) return refuseEncodedBody();
    const boost::optional<std::uint64_t> length = _parser->content_length();
    const std::size_t limit = bodyLimitFor(head.target());
    if (length && *length > limit) return refuseTooLarge(limit);
    if (_parser->is_done()) return dispatch();
    _parser->body_limit(limit);
    // A client that asked whether to send its body (curl does for larger ones) is told to.
    if (beast::iequals(head[http::field::expect], "100-continue")) {
      static constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
      return asio::async_write(_stream, asio::buffer(kContinue, sizeof kContinue - 1),
                               [self = shared_from_this()](beast::error_code e, std::size_t) {
                                 if (e) return self->drop();
                                 self->readBody();
                               });
    }
    readBody();
  }

  void readBody() {
    http::async_read(_stream, _buffer, *_parser,
                     [self = shared_from_this()](beast::error_code e, std::size_t) {
                       if (e) return self->refuseUnreadable(e);
                       self->dispatch();
                     });
  }

  void refuseEncodedBody() {
    refuse(411,
           "chunked or encoded request bodies are not accepted; send the body with a "
           "Content-Length");
  }
  void refuseTooLarge(std::size_t limit) {
    refuse(413, "request body over the limit of " + std::to_string(limit) + " bytes");
  }

  // A request that could not be read: answered when it is malformed, dropped when the client
  // went away or ran out of time.
  void refuseUnreadable(beast::error_code ec) {
    if (ec == http::error::bad_content_length) return refuse(400, "malformed Content-Length");
    if (ec == http::error::bad_transfer_encoding) return refuseEncodedBody();
    if (ec == http::error::body_limit) return refuseTooLarge(bodyLimitFor(_parser->get().target()));
    if (ec == http::error::header_limit)
      return refuse(
          431, "request head over the limit of " + std::to_string(kMaxRequestHeadBytes) + " bytes");
    if (ec.category() == beast::error_code(http::error::end_of_stream).category() &&
        ec != http::error::end_of_stream && ec != http::error::partial_message)
      return refuse(400, "malformed request");
    drop();
  }

  void dispatch() {
    _phase = Phase::Busy;
    // The answer's own deadline starts when it is ready (see send).
    _stream.expires_never();
    Request request;
    request.method = _parser->get().method();
    const beast::string_view target = _parser->get().target();
    const std::size_t question = target.find('?');
    request.path = std::string(target.substr(0, question));
    if (question != beast::string_view::npos)
      request.query = std::string(target.substr(question + 1));
    request.body = std::move(_parser->get().body());
    _server.handle(shared_from_this(), std::move(request));
  }

  void onWritten(beast::error_code ec) {
    if (ec) return drop();
    beast::error_code ignored;
    _stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    _phase = Phase::Draining;
    _drained = 0;
    _stream.expires_after(kDrainTime);
    drain();
  }

  void drain() {
    _buffer.clear();
    _stream.async_read_some(_buffer.prepare(4096),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              self->_drained += n;
                              if (ec || self->_drained > kMaxDrainBytes) return self->drop();
                              self->drain();
                            });
  }

  beast::tcp_stream _stream;
  ViewServer::Impl& _server;
  beast::flat_buffer _buffer;
  std::optional<http::request_parser<http::string_body>> _parser;
  std::shared_ptr<const std::string> _body;
  std::optional<http::response<http::span_body<const char>>> _response;
  // A streamed answer: its head, the pieces not yet handed to the socket and the one being
  // written.
  std::optional<http::response<http::empty_body>> _streamHead;
  std::optional<http::response_serializer<http::empty_body>> _streamHeadWriter;
  std::deque<std::string> _pieces;
  std::string _piece;
  bool _streaming = false;
  bool _streamEnded = false;
  bool _pieceWriting = false;
  Phase _phase = Phase::Reading;
  std::size_t _drained = 0;
  std::list<ViewConnection*>::iterator _place;
  bool _listed = true;
  std::chrono::steady_clock::time_point _openedAt = std::chrono::steady_clock::now();
};

ViewServer::Impl::~Impl() {
  io.stop();
  // Jobs still queued run first; they answer into the stopped io_context, which drops them.
  worker.run([this] {
    dropDocument();
    documents.plugin.reset();
  });
}

void ViewServer::Impl::accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted) return;
    if (ec) {
      acceptRetry.expires_after(kAcceptRetryDelay);
      acceptRetry.async_wait([this](beast::error_code e) {
        if (!e) accept();
      });
      return;
    }
    admit(std::move(socket));
    accept();
  });
}

void ViewServer::Impl::admit(tcp::socket socket) {
  if (open.size() >= kMaxOpenConnections) {
    const auto now = std::chrono::steady_clock::now();
    const auto oldestSlow = std::find_if(open.begin(), open.end(), [&](ViewConnection* c) {
      return c->isWaitingForClient() && now - c->openedAt() >= kSlowClientTime;
    });
    // Every connection is being answered or is new: the newcomer is told to come back.
    if (oldestSlow == open.end()) return turnAway(std::move(socket));
    (*oldestSlow)->drop();
  }
  std::make_shared<ViewConnection>(std::move(socket), *this)->start();
}

void ViewServer::Impl::turnAway(tcp::socket socket) {
  static const std::string kBusy = [] {
    const std::string body = errorAnswer(503, "the server is busy; try again").body->c_str();
    return "HTTP/1.1 503 Service Unavailable\r\nRetry-After: " +
           std::to_string(kRetryAfterSeconds) + "\r\nContent-Type: " + kJsonType +
           "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
  }();
  auto held = std::make_shared<tcp::socket>(std::move(socket));
  // The request is not read: the answer goes out at once, and the socket closes after it.
  asio::async_write(*held, asio::buffer(kBusy), [held](beast::error_code, std::size_t) {
    beast::error_code ignored;
    held->shutdown(tcp::socket::shutdown_send, ignored);
    held->close(ignored);
  });
}

void ViewServer::Impl::handle(std::shared_ptr<ViewConnection> connection, Request request) {
  const bool isGet = request.method == http::verb::get;
  if (const ViewAsset* asset = findViewAsset(request.path)) {
    if (!isGet) return connection->send(errorAnswer(405, "the page's files are read with GET"));
    Answer a = textAnswer(200, std::string(reinterpret_cast<const char*>(asset->data), asset->size),
                          asset->contentType);
    a.isPage = true;
    return connection->send(std::move(a));
  }
  if (request.path == kSlicePicturePath) {
    if (!isGet) return connection->send(errorAnswer(405, "use GET"));
    return answerSlicePicture(std::move(connection), request.query);
  }
  worker.post([this, connection, request = std::move(request)] {
    const ViewDocument::TextSink stream = [&](std::string&& piece) {
      asio::post(answers, [connection, piece = std::move(piece)]() mutable {
        connection->sendPiece(std::move(piece));
      });
    };
    Answer a = answerApi(documents, request, &stream);
    asio::post(answers,
               [connection, a = std::move(a)]() mutable { connection->send(std::move(a)); });
  });
}

void ViewServer::Impl::answerSlicePicture(std::shared_ptr<ViewConnection> connection,
                                          const std::string& query) {
  auto reply = [this, connection](Answer a) {
    asio::post(io, [connection, a = std::move(a)]() mutable { connection->send(std::move(a)); });
  };
  std::optional<double> scale;
  try {
    scale = parsePictureScale(query);
  } catch (const RequestError& e) {
    return reply(errorAnswer(400, e.what()));
  }
  // The page places the picture by the slice it is of and the part of it it shows: columns and
  // rows of the slice at the image's own resolution.
  auto pictureAnswer = [](std::shared_ptr<const std::string> png, const std::string& slice,
                          const PictureRegion& r) {
    Answer a;
    a.contentType = "image/png";
    a.body = std::move(png);
    a.headers = {{"X-Slice", slice},
                 {"X-Slice-Region", std::to_string(r.columns) + "," + std::to_string(r.rows) + "," +
                                        std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                                        std::to_string(r.right) + "," + std::to_string(r.bottom)}};
    return a;
  };
  worker.post([=] {
    if (!documents.document) return reply(errorAnswer(503, "the server is stopping"));
    const ViewDocument& document = *documents.document;
    const SliceSource source = document.sliceSource();
    const std::string slice =
        std::to_string(document.serial()) + "/" + std::to_string(source.view.getSlice());
    const std::string sliceKey = document.sliceKey();
    const PictureRegion region = scale ? shownPictureRegion(*source.image, source.view, *scale)
                                       : wholePictureRegion(*source.image, source.view);
    const std::string key = sliceKey + "/" + std::to_string(region.left) + "," +
                            std::to_string(region.top) + "," + std::to_string(region.right) + "," +
                            std::to_string(region.bottom) + "/" + std::to_string(region.width) +
                            "x" + std::to_string(region.height);
    // The picture when it was made before (moved to the front), and the slice's grey scale.
    auto known = [this, key, sliceKey](std::optional<GreyScale>* knownGrey) {
      std::lock_guard<std::mutex> lock(pictureMutex);
      if (knownGrey && greyKey == sliceKey) *knownGrey = grey;
      for (auto made = pictures.begin(); made != pictures.end(); ++made) {
        if (made->first != key) continue;
        pictures.splice(pictures.begin(), pictures, made);
        return made->second;
      }
      return std::shared_ptr<const std::string>();
    };
    if (auto png = known(nullptr)) return reply(pictureAnswer(png, slice, region));
    // Made and compressed beside the worker; a document waits for the pictures of its image
    // before it goes (see dropDocument). Asked twice before it was made, it is made once.
    encoder.post([=] {
      std::optional<GreyScale> knownGrey;
      std::shared_ptr<const std::string> png = known(&knownGrey);
      if (png) return reply(pictureAnswer(png, slice, region));
      try {
        if (!hasImageValues(*source.image, *source.scene))
          return reply(errorAnswer(404, "the scene's image has no voxel values"));
        const GreyScale scaleOfSlice =
            knownGrey ? *knownGrey
                      : sliceGreyScale(*source.image, *source.scene, source.view, source.window);
        const SliceRaster raster =
            rasterizeSliceRegion(*source.image, *source.scene, source.view, scaleOfSlice, region);
        png = std::make_shared<const std::string>(
            encodeGrayPng(raster.width, raster.height, raster.pixels));
        std::lock_guard<std::mutex> lock(pictureMutex);
        greyKey = sliceKey;
        grey = scaleOfSlice;
        pictures.emplace_front(key, png);
        if (pictures.size() > kPicturesKept) pictures.pop_back();
      } catch (const std::exception& e) {
        return reply(errorAnswer(500, e.what()));
      }
      reply(pictureAnswer(png, slice, region));
    });
  });
}

ViewServer::ViewServer(const Scene& scene, const std::string& pluginPath,
                       const std::string& processorType)
    : _impl(std::make_unique<Impl>()) {
  // The plug-in is loaded, and its processor made, on the thread that will make every call.
  _impl->worker.run([&] {
    ViewDocuments& documents = _impl->documents;
    documents.plugin = Plugin::find(pluginPath, processorType);
    documents.document = std::make_unique<ViewDocument>(documents.plugin, scene);
    documents.drop = [impl = _impl.get()] { impl->dropDocument(); };
  });
}

ViewServer::ViewServer(const Scene& scene, std::vector<SceneContour>&& contours,
                       const std::string& pluginPath, const std::string& processorType)
    : _impl(std::make_unique<Impl>()) {
  _impl->worker.run([&] {
    ViewDocuments& documents = _impl->documents;
    documents.plugin = Plugin::find(pluginPath, processorType);
    documents.document =
        std::make_unique<ViewDocument>(documents.plugin, scene, std::move(contours));
    documents.drop = [impl = _impl.get()] { impl->dropDocument(); };
  });
}

ViewServer::~ViewServer() = default;

int ViewServer::bind(int port) {
  beast::error_code ec;
  const tcp::endpoint at(asio::ip::make_address(kLoopbackAddress),
                         static_cast<unsigned short>(port));
  tcp::acceptor& acceptor = _impl->acceptor;
  acceptor.open(at.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(at, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    acceptor.close(ec);
    if (port == 0) throw ViewServerError("cannot listen on 127.0.0.1: no free port");
    throw ViewServerError("cannot listen on 127.0.0.1:" + std::to_string(port) +
                          " (in use, or not allowed)");
  }
  _impl->port = acceptor.local_endpoint().port();
  return _impl->port;
}

void ViewServer::runFirst(std::function<void()> job) {
  _impl->worker.post(std::move(job));
}

bool ViewServer::serve() {
  try {
    _impl->accept();
    _impl->io.run();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void ViewServer::stop() {
  _impl->io.stop();
}

}  // namespace braxcso
