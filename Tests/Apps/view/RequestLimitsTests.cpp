// Scene files and the viewer's requests go through one checking layer: the same limits, the same
// refusals.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "scene/Limits.h"
#include "scene/SceneReader.h"
#include "view/ViewRequests.h"

namespace braxcso {
namespace {

// Gives each view object to both parsers, once inside a scene through parseScene and once as the
// body of a request through parseViewRequest, and compares what they say. The zoom limits are read
// from limitsToJson, so the cases follow when the limits change. Each parser has its own exception
// type, and an empty message stands for acceptance.
TEST(JsonCheck, ScenesAndRequestsShareLimitsAndRefusals) {
  const nlohmann::json limits = nlohmann::json::parse(limitsToJson().dump());
  const double minZoom = limits.at("minZoom").get<double>();
  const double maxZoom = limits.at("maxZoom").get<double>();
  auto scene = [](const std::string& view) {
    return R"({"view": )" + view + R"(, "contours": [], "events": []})";
  };
  auto zoom = [](double z) {
    std::ostringstream out;
    // Seventeen digits bring a double back exactly. With fewer, the neighbours made by nextafter
    // could be printed as the limit itself and be accepted.
    out.precision(17);
    out << R"({"zoom": )" << z << "}";
    return out.str();
  };
  struct Case {
    const char* what;
    std::string view;     // the /view object of a scene, and the body of a view request
    const char* refusal;  // part of the message; nullptr: accepted
  } cases[] = {
      {"the smallest zoom", zoom(minZoom), nullptr},
      {"the largest zoom", zoom(maxZoom), nullptr},
      {"below the smallest zoom", zoom(std::nextafter(minZoom, 0.0)), "/zoom: value"},
      {"above the largest zoom", zoom(std::nextafter(maxZoom, 2 * maxZoom)), "/zoom: value"},
      {"a duplicate key", R"({"zoom": 1, "zoom": 2})", "/zoom: duplicate key 'zoom'"},
      {"an unknown key", R"({"zom": 1})", "/zom: unknown key 'zom' (did you mean 'zoom'?)"},
      {"a number too large for a double", R"({"zoom": 1e999})", "/zoom: not a finite number"},
  };
  for (const Case& c : cases) {
    std::string sceneMessage;
    std::string requestMessage;
    try {
      parseScene(scene(c.view), "t");
    } catch (const SceneError& e) {
      sceneMessage = e.what();
    }
    try {
      parseViewRequest(c.view);
    } catch (const RequestError& e) {
      requestMessage = e.what();
    }
    if (!c.refusal) {
      EXPECT_EQ(sceneMessage + requestMessage, "") << c.what;
      continue;
    }
    // The scene's message puts its source name and /view before the path, as in "t: /view/zoom:
    // value", while the request's message starts at /zoom because the body is the view object
    // itself.
    EXPECT_NE(sceneMessage.find(std::string("t: /view") + c.refusal), std::string::npos)
        << c.what << ": " << sceneMessage;
    EXPECT_EQ(requestMessage.rfind(c.refusal, 0), 0u) << c.what << ": " << requestMessage;
  }
}

}  // namespace
}  // namespace braxcso
