// The viewer server on loopback, spoken to with a raw socket so that every header is ours: it
// answers only to its own host names, bounds and refuses bodies before reading them, refuses
// malformed events without changing anything, and stays responsive with many slow or silent
// clients.
#include <arpa/inet.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "DicomStructureSet.h"
#include "Support/DicomSceneFixture.h"
#include "dicom/SceneDicom.h"
#include "scene/ExampleScene.h"
#include "scene/SceneReader.h"
#include "scene/SceneWriter.h"
#include "view/LoopbackSocket.h"
#include "view/ViewRequests.h"
#include "view/ViewServer.h"

namespace braxcso {
namespace {

using json = nlohmann::json;

// A reply must come well within the server's own read time-out: a server that waited for a body
// it should have refused would answer only after that.
constexpr int kClientWaitSeconds = 2;
static_assert(kClientWaitSeconds < kRequestDeadlineSeconds);

struct Reply {
  int status = 0;  // 0: no reply in time
  std::string head;
  std::string body;   // de-chunked when it came chunked
  int chunks = -1;    // how many chunks it came in; -1 when it was not chunked
  bool whole = true;  // false for a chunked body without its last chunk
};

// `text`, a chunked body, de-chunked into `reply`.
void dechunk(const std::string& text, Reply& reply) {
  reply.body.clear();
  reply.chunks = 0;
  reply.whole = false;
  std::size_t at = 0;
  for (;;) {
    const std::size_t lineEnd = text.find("\r\n", at);
    if (lineEnd == std::string::npos) return;
    const std::size_t size = std::stoul(text.substr(at, lineEnd - at), nullptr, 16);
    at = lineEnd + 2;
    if (size == 0) {
      reply.whole = text.compare(at, std::string::npos, "\r\n") == 0;
      return;
    }
    if (at + size + 2 > text.size() || text.compare(at + size, 2, "\r\n") != 0) return;
    reply.body.append(text, at, size);
    ++reply.chunks;
    at += size + 2;
  }
}

// `text` as read from the socket, split into status, head and body.
Reply replyOf(const std::string& text) {
  Reply reply;
  if (text.compare(0, 9, "HTTP/1.1 ") == 0) reply.status = std::stoi(text.substr(9, 3));
  const std::size_t bodyStart = text.find("\r\n\r\n");
  if (bodyStart != std::string::npos) {
    reply.head = text.substr(0, bodyStart);
    reply.body = text.substr(bodyStart + 4);
    if (reply.head.find("\r\nTransfer-Encoding: chunked") != std::string::npos)
      dechunk(text.substr(bodyStart + 4), reply);
  }
  return reply;
}

// Reads from `fd` until the server closes or the socket's wait passes without data.
std::string readAll(int fd) {
  std::string text;
  char buffer[65536];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

// Sends `request` as is to 127.0.0.1:`port` and reads until the server closes or
// kClientWaitSeconds pass without data.
// A connection to 127.0.0.1:`port` whose reads give up after `waitSeconds`; -1 when refused.
int connectTo(int port, int waitSeconds = kClientWaitSeconds) {
  return test::connectToLoopback(port, waitSeconds);
}

Reply sendRaw(int port, const std::string& request, int waitSeconds = kClientWaitSeconds) {
  const int fd = connectTo(port, waitSeconds);
  if (fd < 0) return {};
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  const std::string text = readAll(fd);
  ::close(fd);
  return replyOf(text);
}

class ViewServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    _server = std::make_unique<ViewServer>(startScene, BRAXCSO_PLUGIN_PATH);
    port = _server->bind(0);
    _serving = std::thread([this] {
      _server->serve();
      _done.store(true);
    });
  }
  void TearDown() override {
    // stop() may come before serve() has started listening; repeat it until serve() returns.
    while (_serving.joinable()) {
      _server->stop();
      if (_done.load())
        _serving.join();
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    _server.reset();
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(port); }
  // A request with Connection: close, so that the reply ends with the connection.
  std::string requestText(const std::string& method, const std::string& path,
                          const std::string& body = "", const std::string& extraHeaders = "") {
    std::string text = method + " " + path + " HTTP/1.1\r\nHost: " + host() +
                       "\r\nConnection: close\r\n" + extraHeaders;
    if (method == "POST")
      text += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
              "\r\n";
    return text + "\r\n" + body;
  }
  Reply request(const std::string& method, const std::string& path, const std::string& body = "",
                const std::string& extraHeaders = "") {
    return sendRaw(port, requestText(method, path, body, extraHeaders));
  }
  std::string sceneText() { return request("GET", "/api/scene").body; }

  Scene startScene = makeExampleScene();  // what the server shows
  int port = 0;

 private:
  std::unique_ptr<ViewServer> _server;
  std::atomic<bool> _done{false};
  std::thread _serving;
};

TEST_F(ViewServerTest, AnswersOnlyToItsOwnHostNames) {
  const std::string p = std::to_string(port);
  const std::string other = std::to_string(port == 65535 ? 1 : port + 1);
  struct Case {
    std::string hostLine;  // the Host header line, "" for none
    int status;
    const char* what;
  } cases[] = {
      {"", 403, "no Host header"},
      {"Host: \r\n", 403, "an empty Host"},
      {"Host: 127.0.0.1:" + p + "\r\n", 200, "the loopback address"},
      {"Host: localhost:" + p + "\r\n", 200, "localhost"},
      {"Host: LocalHost:" + p + "\r\n", 200, "host names are case-insensitive"},
      {"Host: [::1]:" + p + "\r\n", 200, "the IPv6 loopback address"},
      {"Host: 127.0.0.1\r\n", 403, "without the port"},
      {"Host: 127.0.0.1:" + other + "\r\n", 403, "another port"},
      {"Host: attacker.example:" + p + "\r\n", 403, "a name rebound to 127.0.0.1"},
      {"Host: localhost.attacker.example:" + p + "\r\n", 403, "a name that starts like localhost"},
      {"Host: 127.0.0.1:" + p + ".attacker.example\r\n", 403, "a name that starts like ours"},
  };
  for (const Case& c : cases) {
    const Reply reply =
        sendRaw(port, "GET /api/state HTTP/1.1\r\n" + c.hostLine + "Connection: close\r\n\r\n");
    EXPECT_EQ(reply.status, c.status) << c.what;
    if (c.status == 403) {
      EXPECT_NE(reply.body.find("Host"), std::string::npos) << c.what;
    }
  }
}

TEST_F(ViewServerTest, RefusesWhatAnotherSiteCouldSend) {
  const std::string h = "Host: " + host() + "\r\n";
  const std::string body = R"({"id": null})";
  const std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n";
  struct Case {
    std::string headers;  // after the request line
    int status;
    const char* what;
  } cases[] = {
      {h + "Content-Type: application/json\r\n" + length, 200, "JSON"},
      {h + "Content-Type: Application/JSON; charset=utf-8\r\n" + length, 200,
       "JSON with a charset, in any case"},
      {h + length, 415, "no Content-Type"},
      {h + "Content-Type: text/plain\r\n" + length, 415, "a type a form may send"},
      {h + "Content-Type: application/x-www-form-urlencoded\r\n" + length, 415, "a form"},
      {h + "Content-Type: application/jsonp\r\n" + length, 415, "a type that starts like JSON"},
      {h + "Content-Type: application/json\r\nSec-Fetch-Site: same-origin\r\n" + length, 200,
       "the page itself"},
      {h + "Content-Type: application/json\r\nSec-Fetch-Site: cross-site\r\n" + length, 403,
       "another site"},
      {h + "Content-Type: application/json\r\nSec-Fetch-Site: same-site\r\n" + length, 403,
       "another port of this host"},
      {h + h + "Content-Type: application/json\r\n" + length, 400, "two Host headers"},
  };
  for (const Case& c : cases) {
    const Reply reply = sendRaw(
        port, "POST /api/select HTTP/1.1\r\n" + c.headers + "Connection: close\r\n\r\n" + body);
    EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body;
  }
  EXPECT_EQ(sendRaw(port, "GET /api/state HTTP/1.1\r\n" + h + "Sec-Fetch-Site: cross-site\r\n\r\n")
                .status,
            403)
      << "a GET from another site too";
  EXPECT_EQ(sendRaw(port, "GET / HTTP/1.1\r\n" + h +
                              "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: navigate\r\n\r\n")
                .status,
            200)
      << "a link from another site opens the page";
}

TEST_F(ViewServerTest, AnswersCarryTheChangesSinceThePagesRevision) {
  const json whole = json::parse(request("GET", "/api/state").body);
  ASSERT_TRUE(whole["since"].is_null());
  ASSERT_EQ(whole["contours"].size(), 2u);
  const std::string held =
      "?document=" + whole["document"].dump() + "&since=" + whole["revision"].dump() + "&page=one";
  // Selecting contour 2 changes contours 1 and 2 and nothing else comes.
  const json selected = json::parse(request("POST", "/api/select" + held, R"({"id": 2})").body);
  EXPECT_EQ(selected["since"], whole["revision"]);
  ASSERT_EQ(selected["contours"].size(), 2u);
  EXPECT_TRUE(selected["contours"][1]["selected"].get<bool>());
  const std::string now = "?document=" + whole["document"].dump() +
                          "&since=" + selected["revision"].dump() + "&page=one";
  const json idle =
      json::parse(request("POST", "/api/fields" + now, R"({"filteringOn": true})").body);
  EXPECT_TRUE(idle["contours"].empty()) << "a field change changes no contour";
  EXPECT_TRUE(idle["removed"].empty());
  EXPECT_TRUE(idle["order"].is_null());

  // An undo or a press on the old revision is stale: 409 with the changes since it.
  for (const auto& [path, body] :
       {std::pair<std::string, std::string>{"/api/undo", "{}"},
        {"/api/events", R"({"events": [{"phase": "press", "device": [1, 1]}]})"}}) {
    const Reply stale = request("POST", path + held, body);
    EXPECT_EQ(stale.status, 409) << path;
    const json refused = json::parse(stale.body);
    EXPECT_EQ(refused["state"]["since"], whole["revision"]) << path;
    EXPECT_EQ(refused["state"]["contours"].size(), 2u) << path;
  }
  // Another document's revision, or none, brings the whole state.
  const json other = json::parse(request("GET", "/api/state?document=999&since=1").body);
  EXPECT_TRUE(other["since"].is_null());
  EXPECT_EQ(other["contours"].size(), 2u);
}

TEST_F(ViewServerTest, PastTheConnectionCapNewcomersAreToldToRetry) {
  // Fresh connections that have sent nothing yet fill every place.
  std::vector<int> held;
  for (std::size_t i = 0; i < kMaxOpenConnections; ++i) held.push_back(connectTo(port, 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const Reply turnedAway = request("GET", "/api/state");
  EXPECT_EQ(turnedAway.status, 503);
  EXPECT_NE(turnedAway.head.find("Retry-After: " + std::to_string(kRetryAfterSeconds)),
            std::string::npos);
  for (int fd : held) ::close(fd);
}

TEST_F(ViewServerTest, RefusesBodiesOverTheLimitAndChunkedBodiesUnread) {
  const std::string before = sceneText();
  const std::string head =
      "POST /api/events HTTP/1.1\r\nHost: " + host() + "\r\nContent-Type: application/json\r\n";
  // The headers alone: a server that tried to read the body would not answer in time.
  const Reply tooLong = sendRaw(
      port, head + "Content-Length: " + std::to_string(kMaxRequestBodyBytes + 1) + "\r\n\r\n");
  EXPECT_EQ(tooLong.status, 413);
  EXPECT_NE(tooLong.body.find("262144"), std::string::npos);
  const Reply chunked = sendRaw(port, head + "Transfer-Encoding: chunked\r\n\r\n");
  EXPECT_EQ(chunked.status, 411);
  // A chunked body that holds a whole request: it must not be served as the next one.
  const Reply smuggled = sendRaw(port, head + "Transfer-Encoding: chunked\r\n\r\n" +
                                           "2c\r\nGET /api/state HTTP/1.1\r\nHost: " + host() +
                                           "\r\n\r\n\r\n0\r\n\r\n");
  EXPECT_EQ(smuggled.status, 411);
  EXPECT_EQ(smuggled.body.find("HTTP/1.1"), std::string::npos) << "one answer only";
  const Reply both =
      sendRaw(port, head + "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n");
  EXPECT_EQ(both.status, 411);
  const Reply garbled = sendRaw(port, head + "Content-Length: 12abc\r\n\r\n");
  EXPECT_EQ(garbled.status, 400);

  // A body of exactly the limit is read (and this one selects nothing).
  std::string atLimit = R"({"id": null})";
  atLimit.append(kMaxRequestBodyBytes - atLimit.size(), ' ');
  EXPECT_EQ(request("POST", "/api/select", atLimit).status, 200);
  EXPECT_NE(sceneText(), before) << "the selection was cleared";
}

TEST_F(ViewServerTest, MalformedEventsAre400AndChangeNothing) {
  const std::string press = R"({"phase": "press", "device": [300, 300]})";
  const std::string tooMany = [] {
    std::string events;
    for (std::size_t i = 0; i <= kMaxEventsPerRequest; ++i)
      events += std::string(i ? "," : "") + R"({"phase": "drag", "device": [1, 1]})";
    return R"({"events": [)" + events + "]}";
  }();
  struct Case {
    std::string body;
    const char* reason;  // part of the reason given
  } cases[] = {
      {"", "not JSON"},
      {"{\"events\": [", "not JSON"},
      {"[]", "/: expected an object"},
      {"{}", "missing key 'events'"},
      {R"({"events": []})", "no events"},
      {R"({"events": {}})", "expected an array"},
      {R"({"events": [], "extra": 1})", "unknown key 'extra'"},
      {R"({"events": [7]})", "/events/0: expected an object"},
      {R"({"events": [{"device": [1, 2]}]})", "missing key 'phase'"},
      {R"({"events": [{"phase": "press"}]})", "missing key 'device'"},
      {R"({"events": [{"phase": "presss", "device": [1, 2]}]})", "/events/0/phase"},
      {R"({"events": [{"phase": 0, "device": [1, 2]}]})", "/events/0/phase"},
      {R"({"events": [{"phase": "press", "device": [1, 2], "world": [1, 2, 3]}]})",
       "unknown key 'world'"},
      {R"({"events": [{"phase": "press", "device": [1, 2, 3]}]})", "2 numbers"},
      {R"({"events": [{"phase": "press", "device": "1,2"}]})", "2 numbers"},
      {R"({"events": [{"phase": "press", "device": [1, "2"]}]})", "/device/1: expected a number"},
      {R"({"events": [{"phase": "press", "device": [1, 1e999]}]})",
       "/device/1: not a finite number"},
      {R"({"events": [{"phase": "press", "device": [1, 2e6]}]})", "out of range"},
      // The first event is fine, the second is not: neither is handed on.
      {R"({"events": [)" + press + R"(, {"phase": "drag"}]})", "/events/1: missing key 'device'"},
      {tooMany, "more than the limit of 1000"},
      {R"({"events": [], "events": [)" + press + "]}", "duplicate key 'events'"},
      {R"({"events": [{"phase": "press", "device": [1, 2], "phase": "drag"}]})",
       "duplicate key 'phase'"},
  };
  const std::string before = sceneText();
  const std::string stateBefore = request("GET", "/api/state").body;
  for (const Case& c : cases) {
    const Reply reply = request("POST", "/api/events", c.body);
    EXPECT_EQ(reply.status, 400) << c.reason;
    const json error = json::parse(reply.body, nullptr, false);
    ASSERT_TRUE(error.is_object()) << reply.body;
    EXPECT_NE(error.value("error", "").find(c.reason), std::string::npos)
        << c.reason << "; reason given: " << error.value("error", "");
  }
  EXPECT_EQ(sceneText(), before);
  EXPECT_EQ(request("GET", "/api/state").body, stateBefore) << "not even the revision moved";
}

TEST_F(ViewServerTest, AStrokeOverHttpEditsAndUndoes) {
  const Scene example = makeExampleScene();
  std::string events;
  for (const SceneEvent& e : example.events)
    events += std::string(events.empty() ? "" : ",") + R"({"phase": ")" + phaseName(e.phase) +
              R"(", "device": [)" + std::to_string((*e.devicePos)[0]) + "," +
              std::to_string((*e.devicePos)[1]) + "]}";
  const std::string original = sceneText();

  const Reply edit = request("POST", "/api/events", R"({"events": [)" + events + "]}");
  ASSERT_EQ(edit.status, 200) << edit.body;
  EXPECT_EQ(json::parse(edit.body)["outcome"], "applied");
  const std::string edited = sceneText();
  EXPECT_NE(edited, original);
  // The download reads back as a scene, with no events to replay.
  EXPECT_TRUE(parseScene(edited, "download").events.empty());

  EXPECT_EQ(request("POST", "/api/undo", "{}").status, 200);
  EXPECT_EQ(sceneText(), original);
  EXPECT_EQ(request("POST", "/api/undo", "{}").status, 409);
  EXPECT_EQ(request("POST", "/api/redo", "{}").status, 200);
  EXPECT_EQ(sceneText(), edited);
}

TEST_F(ViewServerTest, OpensASceneFileSentFromThePage) {
  const std::string original = sceneText();
  // A scene file may be larger than any other request body.
  json changed = json::parse(original);
  changed["contours"].erase(1);
  std::string file = changed.dump(1);
  file.append(kMaxRequestBodyBytes, ' ');
  const Reply opened = request("POST", "/api/open", file);
  ASSERT_EQ(opened.status, 200) << opened.body;
  EXPECT_EQ(json::parse(opened.body)["contours"].size(), 1u);
  const std::string now = sceneText();
  EXPECT_EQ(request("POST", "/api/open", R"({"image": {"size": [0, 1, 1]}})").status, 400);
  EXPECT_EQ(request("POST", "/api/open", "{\"events\": [], \"events\": []}").status, 400);
  EXPECT_EQ(sceneText(), now) << "a scene that cannot be read leaves the open one";
  EXPECT_NE(now, original);
}

// The server on the DICOM tests' CT phantom and structure set.
struct DicomViewServerTest : ViewServerTest, test::DicomSceneFixture {
  DicomViewServerTest() {
    SceneDicomReference reference;
    reference.series = series.string();
    reference.structureSet = structureSet.string();
    startScene = Scene();
    loadDicomScene(startScene, reference, {}, "test");
  }
};

TEST_F(DicomViewServerTest, SavingSendsTheStructureSetAsADownload) {
  const Reply saved = request("GET", "/api/rtstruct");
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_NE(saved.head.find("Content-Type: application/dicom"), std::string::npos) << saved.head;
  EXPECT_NE(saved.head.find("attachment; filename=\"rs-edited.dcm\""), std::string::npos)
      << saved.head;
  EXPECT_NE(saved.head.find("X-Edited-Contours: 0"), std::string::npos) << saved.head;
  EXPECT_EQ(saved.body.compare(128, 4, "DICM"), 0);
  const std::string written = (folder / "saved.dcm").string();
  std::ofstream(written, std::ios::binary) << saved.body;
  const std::string uidField = "X-SOP-Instance-UID: ";
  const std::size_t uid = saved.head.find(uidField);
  ASSERT_NE(uid, std::string::npos) << saved.head;
  EXPECT_EQ(dicom::readStructureSet(written).sopInstanceUid,
            saved.head.substr(uid + uidField.size(),
                              saved.head.find("\r\n", uid) - uid - uidField.size()));
  // The page names the Structure Set Label by POST; a label that cannot be one is refused.
  const Reply labelled = request("POST", "/api/rtstruct", R"({"label": "reviewed ring"})");
  ASSERT_EQ(labelled.status, 200) << labelled.body;
  std::ofstream(written, std::ios::binary) << labelled.body;
  EXPECT_EQ(dicom::readStructureSet(written).label, "reviewed ring");
  EXPECT_EQ(request("POST", "/api/rtstruct", R"({"label": "far longer than sixteen"})").status,
            400);
  EXPECT_EQ(request("PUT", "/api/rtstruct", "{}").status, 405);
}

TEST_F(ViewServerTest, APageNamesNoFilesOnThisMachine) {
  // Nothing to save without a structure set, and a scene from the page may not name files.
  EXPECT_EQ(request("GET", "/api/rtstruct").status, 404);
  const Reply opened = request("POST", "/api/open",
                               R"({"dicom": {"series": "/etc"}, "contours": [], "events": []})");
  EXPECT_EQ(opened.status, 400);
  EXPECT_NE(opened.body.find("cannot name DICOM files"), std::string::npos) << opened.body;
}

TEST_F(ViewServerTest, RefusesPostsFromAnotherOrigin) {
  const std::string before = sceneText();
  const std::string body = R"({"id": null})";
  EXPECT_EQ(request("POST", "/api/select", body, "Origin: http://attacker.example\r\n").status,
            403);
  EXPECT_EQ(sceneText(), before);
  EXPECT_EQ(request("POST", "/api/select", body, "Origin: http://" + host() + "\r\n").status, 200);
}

TEST_F(ViewServerTest, ServesThePageAndRefusesUnknownPaths) {
  const Reply page = request("GET", "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<canvas"), std::string::npos);
  EXPECT_EQ(request("GET", "/app.js").status, 200);
  EXPECT_NE(request("GET", "/../etc/passwd").status, 200);
  EXPECT_EQ(request("GET", "/api/slice.png").body.compare(1, 3, "PNG"), 0);
}

// The value of header field `name` in a reply's head ("" without it).
std::string headerOf(const Reply& reply, const std::string& name) {
  const std::size_t at = reply.head.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "";
  const std::size_t from = at + name.size() + 4;
  return reply.head.substr(from, reply.head.find("\r\n", from) - from);
}
// The width and height a PNG file's header gives.
std::array<int, 2> pngSize(const std::string& png) {
  auto word = [&](std::size_t at) {
    int v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = v * 256 + static_cast<unsigned char>(png.at(at + i));
    return v;
  };
  return {word(16), word(20)};
}

TEST_F(ViewServerTest, SlicePictureShowsThePartInSightAtTheScreensResolution) {
  const Reply whole = request("GET", "/api/slice.png");
  ASSERT_EQ(whole.status, 200);
  const nlohmann::json state = nlohmann::json::parse(request("GET", "/api/state").body);
  EXPECT_EQ(headerOf(whole, "X-Slice"), std::to_string(state["document"].get<long long>()) + "/" +
                                            std::to_string(state["view"]["slice"].get<int>()));
  // Without a scale: the whole slice, one pixel per voxel.
  EXPECT_EQ(headerOf(whole, "X-Slice-Region"), "160,160,0,0,160,160");
  EXPECT_EQ(pngSize(whole.body), (std::array<int, 2>{160, 160}));

  // Zoomed out, the slice shows on fewer device pixels than it has voxels: as many pixels as it
  // covers on the screen, never more than its voxels, and the same picture when asked again.
  ASSERT_EQ(request("POST", "/api/view", R"({"zoom": 0.2})").status, 200);
  const double shownWidth =
      nlohmann::json::parse(request("GET", "/api/state").body)["image"]["rect"][2].get<double>();
  ASSERT_LT(shownWidth, 160.0);
  for (double scale : {1.0, 1.5, 4.0}) {
    const std::string path = "/api/slice.png?document=1&scale=" + std::to_string(scale);
    const Reply picture = request("GET", path);
    ASSERT_EQ(picture.status, 200) << scale;
    const int side = std::min(160, static_cast<int>(std::ceil(shownWidth * scale - 1e-6)));
    EXPECT_EQ(pngSize(picture.body), (std::array<int, 2>{side, side})) << scale;
    EXPECT_EQ(headerOf(picture, "X-Slice-Region"), "160,160,0,0,160,160") << scale;
    EXPECT_EQ(request("GET", path).body, picture.body) << scale;
  }

  // A scale that is not a number above 0 and at most the viewport's limit is refused.
  for (const char* bad : {"0", "-1", "abc", "nan", "inf", "1e400", "8193", "", "2px"}) {
    const Reply refused = request("GET", std::string("/api/slice.png?scale=") + bad);
    EXPECT_EQ(refused.status, 400) << bad;
    EXPECT_NE(refused.body.find("scale"), std::string::npos) << bad;
  }
}

// Whether the server has closed `fd`: a read sees the end (or a reset) within the socket's wait.
bool closedByServer(int fd) {
  char byte;
  return ::recv(fd, &byte, 1, 0) == 0 || errno == ECONNRESET;
}

TEST_F(ViewServerTest, SlowAndSilentClientsDoNotHoldUpAFreshRequest) {
  // Half of them never send a byte, the other half trickle the start of a request head.
  constexpr int kClients = 100;
  constexpr auto kTrickleStep = std::chrono::milliseconds(100);
  constexpr int kTrickleSteps = 5;
  std::vector<int> clients;
  for (int i = 0; i < kClients; ++i) clients.push_back(connectTo(port, 1));
  ASSERT_EQ(std::count(clients.begin(), clients.end(), -1), 0);
  const std::string head = "GET /api/state HTTP/1.1\r\nHost: " + host() + "\r\n";
  for (int step = 0; step < kTrickleSteps; ++step) {
    for (int i = 1; i < kClients; i += 2) ::send(clients[i], head.data() + step, 1, MSG_NOSIGNAL);
    std::this_thread::sleep_for(kTrickleStep);
  }

  const auto start = std::chrono::steady_clock::now();
  const Reply fresh = request("GET", "/api/state");
  const auto latency =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
  EXPECT_EQ(fresh.status, 200) << "answered within " << kClientWaitSeconds << " s";
  // Reported, not judged: timings are for the benchmark script.
  RecordProperty("freshRequestMs", std::to_string(latency.count()));
  std::printf("fresh request with %d slow clients: %.2f ms\n", kClients, latency.count());

  // Past the bound the oldest waiting connections went first; the newest are still open.
  EXPECT_TRUE(closedByServer(clients.front())) << "the oldest connection was dropped";
  EXPECT_FALSE(closedByServer(clients.back())) << "the newest connection is still served";
  for (int fd : clients) ::close(fd);
}

TEST_F(ViewServerTest, AClientThatTricklesItsRequestIsDroppedAtTheDeadline) {
  // One byte of a never-ending header line every half second: each read is quick, the request
  // never completes.
  const int fd = connectTo(port, 1);
  ASSERT_GE(fd, 0);
  const std::string head = "GET /api/state HTTP/1.1\r\nHost: " + host() + "\r\nX-Slow: ";
  ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  const auto start = std::chrono::steady_clock::now();
  const auto giveUp = start + std::chrono::seconds(kRequestDeadlineSeconds + 3);
  bool dropped = false;
  while (!dropped && std::chrono::steady_clock::now() < giveUp) {
    dropped = ::send(fd, "a", 1, MSG_NOSIGNAL) < 0;
    char byte;
    timeval shortWait{0, 500000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &shortWait, sizeof shortWait);
    const ssize_t n = ::recv(fd, &byte, 1, 0);
    dropped = dropped || n == 0 || (n < 0 && errno == ECONNRESET);
  }
  ::close(fd);
  EXPECT_TRUE(dropped) << "still open " << kRequestDeadlineSeconds + 3 << " s after connecting";
  EXPECT_EQ(request("GET", "/api/state").status, 200);
}

// The example scene with `count` more contours of `points` seeds each, circles on its slice.
std::string sceneWithCircles(int count, int points) {
  Scene scene = makeExampleScene();
  const double z = scene.contours.front().seedsWorld.front()[2];
  for (int k = 0; k < count; ++k) {
    SceneContour circle;
    circle.id = 100 + k;
    for (int i = 0; i < points; ++i) {
      const double a = 2.0 * M_PI * i / points;
      circle.seedsWorld.push_back(
          {60.0 + (10.0 + k % 40) * std::cos(a), 62.0 + (10.0 + k % 40) * std::sin(a), z});
    }
    scene.contours.push_back(std::move(circle));
  }
  return sceneToJson(scene).dump();
}

TEST_F(ViewServerTest, TheStateIsStreamedAndIsTheUnstreamedTextByteForByte) {
  const struct {
    const char* what;
    int circles;
    int points;
  } cases[] = {
      {"the example's two contours", 0, 0},
      {"contours in many pieces", 300, 200},
  };
  for (const auto& c : cases) {
    const Reply opened = request("POST", "/api/open", sceneWithCircles(c.circles, c.points));
    ASSERT_EQ(opened.status, 200) << c.what;
    const json head = json::parse(opened.body);
    const std::string held =
        "?document=" + head["document"].dump() + "&since=" + head["revision"].dump();
    // A cancel without a stroke changes nothing and answers with the state unstreamed.
    for (const std::string& query : {std::string(), held}) {
      const Reply unstreamed = request("POST", "/api/cancel" + query, "{}");
      ASSERT_EQ(unstreamed.chunks, -1) << c.what;
      const Reply streamed = request("GET", "/api/state" + query);
      EXPECT_EQ(streamed.status, 200) << c.what << query;
      EXPECT_TRUE(streamed.whole) << c.what << query;
      EXPECT_EQ(streamed.body, unstreamed.body) << c.what << query;
      EXPECT_NE(streamed.head.find("Content-Type: application/json"), std::string::npos);
      EXPECT_NE(streamed.head.find("Cache-Control: no-store"), std::string::npos);
      if (!query.empty()) continue;
      EXPECT_EQ(opened.body, unstreamed.body) << c.what;
      if (c.circles > 0) {
        EXPECT_GT(streamed.chunks, 2) << c.what << ": the first contours go before the last";
      }
    }
  }
  // What is refused or not a whole state is answered as before, with its length.
  for (const auto& [method, path, status] :
       {std::tuple<std::string, std::string, int>{"HEAD", "/api/state", 405},
        {"POST", "/api/state", 405},
        {"GET", "/api/nothing", 404},
        {"POST", "/api/open", 400}}) {
    const Reply refused = request(method, path, "{}");
    EXPECT_EQ(refused.status, status) << method << " " << path;
    EXPECT_EQ(refused.chunks, -1) << method << " " << path;
    EXPECT_NE(refused.head.find("Content-Length: "), std::string::npos) << method << " " << path;
  }
}

// A client whose socket takes 4 KiB at a time: a large answer waits in the server for it.
int connectWithSmallWindow(int port) {
  return test::connectToLoopback(port, kClientWaitSeconds, 4096);
}

// The server with 400 circles of 1,000 points: a state of several times what the sockets hold.
class LargeSceneTest : public ViewServerTest {
 protected:
  // Opening it takes a while under the sanitizers.
  Reply openLargeScene() {
    constexpr int kOpenWaitSeconds = 120;
    return sendRaw(port, requestText("POST", "/api/open", sceneWithCircles(400, 1000)),
                   kOpenWaitSeconds);
  }
};

TEST_F(LargeSceneTest, AStreamedStateWaitsForNeitherASlowNorAClosingClient) {
  ASSERT_EQ(openLargeScene().status, 200);
  const std::string state = request("POST", "/api/cancel", "{}").body;
  ASSERT_GT(state.size(), 5u << 20);
  const json head = json::parse(state);
  const std::string held =
      "?document=" + head["document"].dump() + "&since=" + head["revision"].dump();
  const std::string ask = requestText("GET", "/api/state");

  const int slow = connectWithSmallWindow(port);
  const int closing = connectWithSmallWindow(port);
  ASSERT_GE(slow, 0);
  ASSERT_GE(closing, 0);
  ::send(slow, ask.data(), ask.size(), MSG_NOSIGNAL);
  ::send(closing, ask.data(), ask.size(), MSG_NOSIGNAL);
  // Both answers have begun before anything else is asked.
  char some[4096];
  const ssize_t begun = ::recv(slow, some, sizeof some, 0);
  ASSERT_GT(begun, 0);
  const std::string first(some, static_cast<std::size_t>(begun));
  ASSERT_GT(::recv(closing, some, sizeof some, 0), 0);
  ::close(closing);

  // Neither holds up the worker: edits are answered while both answers are unread.
  EXPECT_EQ(request("POST", "/api/select" + held, R"({"id": 2})").status, 200);
  EXPECT_EQ(request("POST", "/api/select" + held, R"({"id": 1})").status, 200);

  // The slow client, read at last, gets the state of its revision, whole.
  const Reply late = replyOf(first + readAll(slow));
  ::close(slow);
  EXPECT_EQ(late.status, 200);
  EXPECT_TRUE(late.whole);
  EXPECT_TRUE(late.body == state) << "the state as it was asked for";
}

TEST_F(LargeSceneTest, AStreamedStateNotTakenWithinTheDeadlineIsCutShort) {
  ASSERT_EQ(openLargeScene().status, 200);
  const int silent = connectWithSmallWindow(port);
  ASSERT_GE(silent, 0);
  const std::string ask = requestText("GET", "/api/state");
  ::send(silent, ask.data(), ask.size(), MSG_NOSIGNAL);
  // The server's deadline runs from the answer's first piece, made as soon as the request is
  // read; the rest of the answer waits in the sockets and the server (a closed side's end would
  // come only after them).
  std::this_thread::sleep_for(std::chrono::seconds(kRequestDeadlineSeconds + 3));
  const Reply cut = replyOf(readAll(silent));
  ::close(silent);
  EXPECT_EQ(cut.status, 200);
  EXPECT_FALSE(cut.whole) << "the server dropped the connection at the deadline";
  EXPECT_EQ(request("GET", "/api/state").status, 200);
}

}  // namespace
}  // namespace braxcso
