// The trace records the list once and then only what each event changed: read back step by step,
// it gives the very list the session had after every event.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "replay/Replay.h"
#include "scene/ExampleScene.h"
#include "scene/SceneReader.h"
#include "scene/SceneWriter.h"
#include "session/Plugin.h"
#include "session/Session.h"

namespace braxcso {
namespace {

using json = nlohmann::json;

// Keeps the list after every event, as the session gave it.
class Lists : public ReplayObserver {
 public:
  void initial(const std::vector<ContourSnapshot>& contours) override { all.push_back(contours); }
  void step(const CallRecord&, const std::vector<ContourSnapshot>& contours) override {
    all.push_back(contours);
  }
  std::vector<std::vector<ContourSnapshot>> all;
};

class Both : public ReplayObserver {
 public:
  Both(ReplayObserver& a, ReplayObserver& b) : _a(a), _b(b) {}
  void initial(const std::vector<ContourSnapshot>& c) override {
    _a.initial(c);
    _b.initial(c);
  }
  void step(const CallRecord& call, const std::vector<ContourSnapshot>& c) override {
    _a.step(call, c);
    _b.step(call, c);
  }

 private:
  ReplayObserver& _a;
  ReplayObserver& _b;
};

// The list as contourToJson writes it, by id, in list order.
json listToJson(const std::vector<ContourSnapshot>& contours) {
  json out = json::array();
  for (const ContourSnapshot& c : contours) out.push_back(json::parse(contourToJson(c).dump()));
  return out;
}

// Applies one step of the trace to the list read so far.
void applyStep(json& list, const json& step) {
  json next = json::array();
  for (const json& c : list) {
    bool removed = false;
    for (const json& id : step.at("removed")) removed = removed || id == c.at("id");
    if (!removed) next.push_back(c);
  }
  for (const json& change : step.at("changed")) {
    json* old = nullptr;
    for (json& c : next)
      if (c.at("id") == change.at("id")) old = &c;
    json full = change;
    if (change.contains("seedsKept")) {
      for (const char* key : {"seeds", "pathPoints"}) {
        const std::size_t kept =
            change.at(std::string(key) == "seeds" ? "seedsKept" : "pathPointsKept");
        json points(std::vector<json>(old->at(key).begin(), old->at(key).begin() + kept));
        for (const json& p : change.at(key)) points.push_back(p);
        full[key] = points;
      }
      full.erase("seedsKept");
      full.erase("pathPointsKept");
    }
    if (old)
      *old = full;
    else
      next.push_back(full);
  }
  list = next;
}

void expectSameKeys(const json& a, const json& b, const std::string& what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (auto it = b[i].begin(); it != b[i].end(); ++it)
      EXPECT_EQ(a[i].at(it.key()), it.value()) << what << ", contour " << i << ", " << it.key();
  }
}

TEST(Trace, ReadBackStepByStepGivesEveryListTheSessionHad) {
  const auto plugin = Plugin::load(BRAXCSO_PLUGIN_PATH);
  const std::string examples = std::string(BRAXCSO_APP_TEST_DATA) + "/../../Examples/";
  for (const std::string& name : {std::string(), std::string("refused-crossing.json"),
                                  std::string("coronal-filtered.json")}) {
    const Scene scene = name.empty() ? makeExampleScene() : readSceneFile(examples + name);
    Session session(plugin, scene);
    std::string text;
    TraceWriter writer([&](const std::string& piece) { text += piece; });
    Lists lists;
    Both both(writer, lists);
    replayScene(session, &both);
    writer.finish();
    const json trace = json::parse(text);
    EXPECT_EQ(trace.at("format"), "braxcso-trace-2");
    json list = trace.at("initial").at("contours");
    ASSERT_EQ(trace.at("steps").size() + 1, lists.all.size()) << name;
    expectSameKeys(list, listToJson(lists.all[0]), name + " before the events");
    for (std::size_t i = 0; i < trace.at("steps").size(); ++i) {
      applyStep(list, trace.at("steps")[i]);
      expectSameKeys(list, listToJson(lists.all[i + 1]),
                     name + " after event " + std::to_string(i));
    }
  }
}

// A drag that adds a point to a long stroke writes that point, not the whole stroke again.
TEST(Trace, AStepHoldsWhatChangedNotTheWholeList) {
  const auto plugin = Plugin::load(BRAXCSO_PLUGIN_PATH);
  Session session(plugin, makeExampleScene());
  std::vector<std::size_t> stepSizes;
  TraceWriter writer([&](const std::string& piece) { stepSizes.push_back(piece.size()); });
  replayScene(session, &writer);
  writer.finish();
  const std::size_t initialSize = stepSizes.front();
  // Every drag step is small beside the list, however long the stroke has grown.
  for (std::size_t i = 2; i + 2 < stepSizes.size(); ++i)
    EXPECT_LT(stepSizes[i] * 4, initialSize) << "step " << i - 1;
}

}  // namespace
}  // namespace braxcso

namespace braxcso {
namespace {

// A point written straight into the text is the JSON value written by the readable layout: the
// serializer's digits (which are not always the shortest: 189.89534563034061 has a 16-digit form),
// null for what is not finite, and the point broken over lines where it is too long for one.
TEST(Result, PointsWrittenDirectlyAreTheReadableLayout) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* what;
    Vec3 point;
    std::size_t indent;
    const char* text;  // "" where only the layout's own text is compared
  } cases[] = {
      {"integers get a decimal point", {1, -2, 0}, 8, "[1.0, -2.0, 0.0]"},
      {"negative zero", {-0.0, 0.5, 1e-7}, 8, "[-0.0, 0.5, 1e-07]"},
      {"serializer digits, not the shortest",
       {189.89534563034061, 256, 0.5},
       8,
       "[189.89534563034061, 256.0, 0.5]"},
      {"large and tiny",
       {1e300, 4.9e-324, 123456789012345680.0},
       8,
       "[1e+300, 5e-324, 1.2345678901234568e+17]"},
      {"not finite", {std::nan(""), inf, -inf}, 8, "[null, null, null]"},
      {"full digits fit at indent 8",
       {-2.2250738585072014e-308, -2.2250738585072014e-308, -2.2250738585072014e-308},
       8,
       ""},
      {"too long at indent 40",
       {-2.2250738585072014e-308, -2.2250738585072014e-308, -2.2250738585072014e-308},
       40,
       ""},
      {"short at indent 99", {1, 2, 3}, 99, ""},
      {"nothing fits past the line", {1, 2, 3}, 120, ""},
  };
  for (const auto& c : cases) {
    std::string direct = "x";
    appendReadable(c.point, c.indent, direct);
    EXPECT_EQ(direct, "x" + dumpReadable(toJson(c.point), c.indent)) << c.what;
    if (*c.text) {
      EXPECT_EQ(direct, std::string("x") + c.text) << c.what;
    }
  }
}

// The result written piece by piece is the result document, byte for byte: for few contours and
// points, for many contours, and for one long contour; also from a session that dropped the
// scene's contours after a replay that kept no points of the list before the events, as the
// replay command runs it.
TEST(Result, WrittenInPiecesIsTheDocument) {
  auto ring = [](int id, int count, double radius) {
    std::string seeds;
    for (int i = 0; i < count; ++i) {
      const double a = 6.283185307179586 * i / count;
      seeds += (i ? ", [" : "[") + std::to_string(128 + radius * std::cos(a)) + ", " +
               std::to_string(128 + radius * std::sin(a)) + ", 0.5]";
    }
    return R"({"id": )" + std::to_string(id) + R"(, "seeds": [)" + seeds + "]}";
  };
  auto many = [&](int contours, int seeds) {
    std::string list;
    for (int c = 0; c < contours; ++c) list += (c ? ", " : "") + ring(c + 1, seeds, 5.0 + c);
    return R"({"contours": [)" + list + R"(], "events": []})";
  };
  const std::string examples = std::string(BRAXCSO_APP_TEST_DATA) + "/../../Examples/";
  const std::vector<std::pair<std::string, Scene>> scenes = {
      {"built-in example", makeExampleScene()},
      {"refused crossing", readSceneFile(examples + "refused-crossing.json")},
      {"no contours", parseScene(R"({"contours": [], "events": []})", "t")},
      {"one tiny contour", parseScene(many(1, 3), "t")},
      {"60 tiny contours", parseScene(many(60, 2), "t")},
      {"one contour of 49 seeds", parseScene(many(1, 49), "t")},
      {"one contour of 2000 seeds", parseScene(many(1, 2000), "t")},
  };
  const auto plugin = Plugin::load(BRAXCSO_PLUGIN_PATH);
  for (const auto& [what, scene] : scenes) {
    Session session(plugin, scene);
    const ReplayRun run = replayScene(session);
    const std::string document = dumpReadable(resultToJson(session, run));
    std::string pieces;
    writeResult(session, run, [&](const std::string& text) { pieces += text; });
    EXPECT_EQ(pieces, document) << what;

    // As the replay command holds a scene: its seeds let go of as the list fills, the lists before
    // and after the events without their points.
    Scene shell = scene;
    std::vector<SceneContour> contours = std::move(shell.contours);
    Session lean(plugin, std::move(shell), std::move(contours));
    const ReplayRun leanRun = replayScene(lean, nullptr, false, false);
    std::string leanPieces;
    writeResult(lean, leanRun, [&](const std::string& text) { leanPieces += text; });
    EXPECT_EQ(leanPieces, document) << what << ", lean";
    EXPECT_EQ(summaryText(leanRun), summaryText(run)) << what;
    for (const auto* list : {&leanRun.before, &leanRun.after})
      for (const ContourSnapshot& c : *list)
        EXPECT_TRUE(c.seedsWorld.empty() && c.pathPointsWorld.empty()) << what;
  }
}

}  // namespace
}  // namespace braxcso
