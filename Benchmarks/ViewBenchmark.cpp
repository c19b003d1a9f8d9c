// The viewer's document under the requests a person makes, in process and over loopback HTTP:
// a drag while a stroke is open (with its preview), the release, and the undo, on four closed
// contours of 200 and of 100,000 points, so that the growth from the one to the other shows what
// a request costs beyond the edit itself; and a structure set's size (10,000 contours of 100
// points on 100 slices): open, a slice switch, an edit with the guard on, and the heap it holds.
// Each answer is as the page gets it: the changes since the revision it holds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../Tests/Apps/view/LoopbackSocket.h"
#include "BenchmarkRatios.h"
#include "HeapCounter.h"
#include "scene/Scene.h"
#include "session/Plugin.h"
#include "session/Session.h"
#include "view/ViewDocument.h"
#include "view/ViewServer.h"

namespace {

using braxcso::Scene;
using braxcso::SceneContour;
using braxcso::SceneEvent;
using braxcso::Vec2;
using braxcso::Vec3;
using braxcso::ViewClient;
using braxcso::ViewDocument;

constexpr double kPi = 3.14159265358979323846;
constexpr int kStrokeDrags = 24;
constexpr double kRadiusMm = 100.0;
constexpr double kBulgeMm = 15.0;
constexpr double kSweepRadians = 0.5;

// Four closed circles of `points` seeds, one per quadrant of a 512 x 512 mm slice; the first is
// selected. With `slices` > 1, `perSlice` circles lie on each of that many slices instead.
Scene circlesScene(int points, int circles, int slices) {
  Scene scene;
  scene.image.size = {512, 512, slices};
  scene.view.viewport = {1024, 1024};
  scene.view.slice = slices / 2;
  scene.fields.discardIntersectingContours = true;
  const int perSlice = circles / slices;
  for (int c = 0; c < circles; ++c) {
    const int onSlice = c % perSlice;
    const int side = static_cast<int>(std::ceil(std::sqrt(perSlice)));
    const double cell = 512.0 / side;
    const double radius = perSlice == 4 ? kRadiusMm : 0.35 * cell;
    SceneContour contour;
    contour.id = c + 1;
    contour.closed = true;
    contour.selected = c == (slices / 2) * perSlice;
    const double cx = cell * (onSlice % side + 0.5);
    const double cy = cell * (onSlice / side + 0.5);
    const double z = c / perSlice + 0.5;
    contour.seedsWorld.reserve(static_cast<std::size_t>(points));
    for (int i = 0; i < points; ++i) {
      const double a = 2.0 * kPi * i / points;
      contour.seedsWorld.push_back({cx + radius * std::cos(a), cy + radius * std::sin(a), z});
    }
    scene.contours.push_back(std::move(contour));
  }
  return scene;
}

// A stroke that leaves the selected circle and comes back onto it, bulging outwards, in device
// positions of the scene's view: press, the drags, and the release where the last drag was.
std::vector<SceneEvent> bulgeStroke(const Scene& scene) {
  const SceneContour* target = nullptr;
  for (const SceneContour& c : scene.contours)
    if (c.selected) target = &c;
  Vec3 centre{0, 0, target->seedsWorld[0][2]};
  for (const Vec3& p : target->seedsWorld)
    for (int k = 0; k < 2; ++k) centre[k] += p[k] / static_cast<double>(target->seedsWorld.size());
  const double radius =
      std::hypot(target->seedsWorld[0][0] - centre[0], target->seedsWorld[0][1] - centre[1]);
  Scene geometry = scene;
  geometry.contours.clear();
  braxcso::Session session(braxcso::Plugin::find(""), geometry);
  std::vector<SceneEvent> events;
  for (int k = 0; k <= kStrokeDrags; ++k) {
    const double t = static_cast<double>(k) / kStrokeDrags;
    const double a = kSweepRadians * (t - 0.5);
    const double r = radius + std::min(kBulgeMm, 0.3 * radius) * std::sin(kPi * t);
    const auto d = session.devicePositionOf(
        ml::Tvec3<double>(centre[0] + r * std::cos(a), centre[1] + r * std::sin(a), centre[2]));
    events.push_back(
        {k == 0 ? braxcso::kPhasePress : braxcso::kPhaseDrag, std::nullopt, Vec2{d[0], d[1]}});
  }
  events.push_back({braxcso::kPhaseRelease, std::nullopt, events.back().devicePos});
  return events;
}

// A page that holds every answer it got.
struct Page {
  ViewDocument& document;
  ViewClient client;
  std::size_t lastBytes = 0;

  explicit Page(ViewDocument& d) : document(d) { catchUp(); }
  void catchUp() { client.since = document.revision(); }
  template <typename F>
  void ask(F&& request) {
    const std::string answer = request(client);
    lastBytes = answer.size();
    catchUp();
    benchmark::DoNotOptimize(answer.data());
  }
};

// Four circles of `points` points, the stroke on the selected one, a document and a page on it.
struct Desk {
  explicit Desk(int points)
      : scene(circlesScene(points, 4, 1)),
        stroke(bulgeStroke(scene)),
        document(braxcso::Plugin::find(""), scene),
        page(document) {}
  // The stroke's events from `from` to `to` (indices, `to` excluded) in one request; each
  // request gives its answer's size.
  std::size_t events(std::size_t from, std::size_t to) {
    page.ask([&](const ViewClient& c) {
      return document.applyEvents({stroke.begin() + static_cast<std::ptrdiff_t>(from),
                                   stroke.begin() + static_cast<std::ptrdiff_t>(to)},
                                  c);
    });
    return page.lastBytes;
  }
  std::size_t undo() {
    page.ask([&](const ViewClient& c) { return document.undo(c); });
    return page.lastBytes;
  }
  std::size_t cancel() {
    page.ask([&](const ViewClient& c) { return document.cancelStroke(c); });
    return page.lastBytes;
  }

  Scene scene;
  std::vector<SceneEvent> stroke;
  ViewDocument document;
  Page page;
};

// ---- Over loopback HTTP, one connection per request as the server serves them.

struct Served {
  explicit Served(const Scene& scene) : server(scene, "") {
    port = server.bind(0);
    thread = std::thread([this] { server.serve(); });
  }
  ~Served() {
    server.stop();
    thread.join();
  }
  // POSTs `body` to `path` as the page does, naming the revision last seen; returns the body.
  std::string post(const std::string& path, const std::string& body) {
    const int fd = braxcso::test::connectToLoopback(port, 0);
    if (fd < 0) return {};
    const std::string target = path + (revision.empty() ? "" : "?since=" + revision);
    const std::string request =
        "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\n\r\n" + body;
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
      text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    const std::size_t start = text.find("\r\n\r\n");
    std::string answer = start == std::string::npos ? std::string() : text.substr(start + 4);
    // The revision is the first one in the answer: the state's, or the one inside "state".
    const std::size_t at = answer.find("\"revision\":");
    if (at != std::string::npos) {
      const std::size_t from = at + 11;
      revision = answer.substr(from, answer.find_first_of(",}", from) - from);
    }
    return answer;
  }
  static std::string eventsBody(const std::vector<SceneEvent>& events) {
    static const char* kPhases[] = {"press", "drag", "release"};
    std::string body = "{\"events\":[";
    for (std::size_t i = 0; i < events.size(); ++i) {
      const SceneEvent& e = events[i];
      body += std::string(i ? "," : "") + "{\"phase\":\"" + kPhases[e.phase] + "\",\"device\":[" +
              std::to_string((*e.devicePos)[0]) + "," + std::to_string((*e.devicePos)[1]) + "]}";
    }
    return body + "]}";
  }

  braxcso::ViewServer server;
  int port = 0;
  std::string revision;
  std::thread thread;
};

// The server on four circles of `points` points, with the stroke on the selected one.
// The same over the server.
struct ServedDesk {
  explicit ServedDesk(int points)
      : scene(circlesScene(points, 4, 1)), stroke(bulgeStroke(scene)), served(scene) {
    cancel();
  }
  std::size_t events(std::size_t from, std::size_t to) {
    return served
        .post("/api/events", Served::eventsBody({stroke.begin() + static_cast<std::ptrdiff_t>(from),
                                                 stroke.begin() + static_cast<std::ptrdiff_t>(to)}))
        .size();
  }
  std::size_t undo() { return served.post("/api/undo", "{}").size(); }
  std::size_t cancel() { return served.post("/api/cancel", "{}").size(); }

  Scene scene;
  std::vector<SceneEvent> stroke;
  Served served;
};

// The size of a drag's answer on the 200-point scene, for the byte growth of the larger one.
std::size_t smallDragBytes() {
  static const std::size_t bytes = [] {
    Desk desk(200);
    const std::size_t n = desk.stroke.size();
    desk.events(0, n - 2);
    return desk.events(n - 2, n - 1);
  }();
  return bytes;
}

template <class D>
void Drag(benchmark::State& state) {
  D desk(static_cast<int>(state.range(0)));
  const std::size_t n = desk.stroke.size();
  std::size_t bytes = 0;
  for (auto _ : state) {
    // The same stroke each time, so that every drag's answer has the same preview to make.
    state.PauseTiming();
    desk.cancel();
    desk.events(0, n - 2);
    state.ResumeTiming();
    bytes = desk.events(n - 2, n - 1);
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
  state.counters["bytes_over_200"] =
      static_cast<double>(bytes) / static_cast<double>(smallDragBytes());
}

template <class D>
void Release(benchmark::State& state) {
  D desk(static_cast<int>(state.range(0)));
  const std::size_t n = desk.stroke.size();
  std::size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    desk.events(0, n - 1);
    state.ResumeTiming();
    bytes = desk.events(n - 1, n);
    state.PauseTiming();
    desk.undo();
    state.ResumeTiming();
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}

template <class D>
void Undo(benchmark::State& state) {
  D desk(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    desk.events(0, desk.stroke.size());
    state.ResumeTiming();
    bytes = desk.undo();
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}

// ---- A structure set's size: 10,000 contours of 100 points, 100 on each of 100 slices.

constexpr int kSetContours = 10000;
constexpr int kSetPoints = 100;
constexpr int kSetSlices = 100;

void StructureSet(benchmark::State& state) {
  const Scene scene = circlesScene(kSetPoints, kSetContours, kSetSlices);
  const std::vector<SceneEvent> stroke = bulgeStroke(scene);
  const double pointBytes = static_cast<double>(kSetContours) * kSetPoints * sizeof(Vec3);
  double openMs = 0, switchMs = 0, releaseMs = 0, peak = 0, stateBytes = 0, switchBytes = 0;
  for (auto _ : state) {
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::time_point from) {
      return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
    };
    ml::bench::HeapScope scope;
    auto t = Clock::now();
    ViewDocument document(braxcso::Plugin::find(""), scene);
    stateBytes = static_cast<double>(document.state().size());
    openMs = ms(t);
    Page page(document);
    braxcso::ViewRequest next;
    next.slice = kSetSlices / 2 + 1;
    t = Clock::now();
    page.ask([&](const ViewClient& c) { return document.setView(next, c); });
    switchMs = ms(t);
    switchBytes = static_cast<double>(page.lastBytes);
    next.slice = kSetSlices / 2;
    page.ask([&](const ViewClient& c) { return document.setView(next, c); });
    page.ask([&](const ViewClient& c) {
      return document.applyEvents({stroke.begin(), stroke.end() - 1}, c);
    });
    t = Clock::now();
    page.ask([&](const ViewClient& c) { return document.applyEvents({stroke.back()}, c); });
    releaseMs = ms(t);
    peak = static_cast<double>(scope.figures().peakBytes);
  }
  state.counters["open_ms"] = openMs;
  state.counters["state_MiB"] = stateBytes / (1024.0 * 1024.0);
  state.counters["switch_ms"] = switchMs;
  state.counters["switch_KiB"] = switchBytes / 1024.0;
  state.counters["release_ms"] = releaseMs;
  state.counters["peak_heap_MiB"] = peak / (1024.0 * 1024.0);
  state.counters["peak_heap_over_points"] = peak / pointBytes;
}

BENCHMARK_TEMPLATE(Drag, Desk)
    ->Name("View/Drag")
    ->Arg(200)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Release, Desk)
    ->Name("View/Release")
    ->Arg(200)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Undo, Desk)
    ->Name("View/Undo")
    ->Arg(200)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Drag, ServedDesk)
    ->Name("ViewHttp/Drag")
    ->Arg(200)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Release, ServedDesk)
    ->Name("ViewHttp/Release")
    ->Arg(200)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Undo, ServedDesk)
    ->Name("ViewHttp/Undo")
    ->Arg(200)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(StructureSet)->Name("View/StructureSet10k")->Iterations(1)->Unit(benchmark::kMillisecond);

// Each request's growth from the 200-point contours to the 100k-point ones, in process and over
// HTTP, and the structure set's heap.
const bool kTargets = [] {
  struct Growth {
    const char* request;
    double atMost;
  };
  for (const char* where : {"View", "ViewHttp"}) {
    for (const Growth& g : {Growth{"Drag", 3.0}, Growth{"Release", 4.0}, Growth{"Undo", 4.0}}) {
      const std::string row = std::string(where) + "/" + g.request;
      ml::bench::registerTarget({row + ": 100k-point contours over 200-point ones", row + "/100000",
                                 row + "/200", "", g.atMost, "x"});
    }
    ml::bench::registerTarget(
        {std::string(where) + "/Drag: answer bytes, 100k-point over 200-point",
         std::string(where) + "/Drag/100000", "", "bytes_over_200", 2.0, "x"});
  }
  // What the viewer adds around the plug-in's own release of the same size (run with it, e.g.
  // --benchmark_filter='View/Release|^Release/target:100000/stroke:100/crossing:0').
  ml::bench::registerTarget({"View/Release: 100k-point contour over the plug-in's own release",
                             "View/Release/100000", "Release/target:100000/stroke:100/crossing:0",
                             "", 1.5, "x"});
  return ml::bench::registerTarget({"10,000 contours: viewer peak heap over the points' own size",
                                    "View/StructureSet10k", "", "peak_heap_over_points", 3.0, "x"});
}();

// ---- The whole state of the 10,000-contour scene over loopback: when its first byte and its last
// arrive, the first time (every contour's entry made) and after (entries kept). (No heap figure:
// the heap counter is not made for the server's threads.)

void StateOverHttp(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  constexpr int kWarmRequests = 9;
  const Scene scene = circlesScene(kSetPoints, kSetContours, kSetSlices);
  Served served(scene);
  const std::string request =
      "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(served.port) +
      "\r\nConnection: close\r\n\r\n";
  struct Timing {
    double firstMs = 0, lastMs = 0, bytes = 0;
  };
  auto getState = [&] {
    Timing t;
    const Clock::time_point start = Clock::now();
    const int fd = braxcso::test::connectToLoopback(served.port, 0);
    if (fd < 0) return t;
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[65536];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
      if (t.bytes == 0)
        t.firstMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      t.bytes += static_cast<double>(n);
    }
    t.lastMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    ::close(fd);
    return t;
  };
  Timing cold;
  std::vector<Timing> warm;
  for (auto _ : state) {
    cold = getState();
    for (int k = 0; k < kWarmRequests; ++k) warm.push_back(getState());
  }
  auto median = [&](double Timing::*figure) {
    std::vector<double> values;
    for (const Timing& t : warm) values.push_back(t.*figure);
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  constexpr double kMiB = 1024.0 * 1024.0;
  state.counters["cold_first_byte_ms"] = cold.firstMs;
  state.counters["cold_last_byte_ms"] = cold.lastMs;
  state.counters["first_byte_ms"] = median(&Timing::firstMs);
  state.counters["last_byte_ms"] = median(&Timing::lastMs);
  state.counters["answer_MiB"] = median(&Timing::bytes) / kMiB;
}

BENCHMARK(StateOverHttp)
    ->Name("ViewHttp/State10k")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
