#include "scene/Limits.h"

namespace braxcso {

nlohmann::ordered_json limitsToJson() {
  return {{"minZoom", kMinZoom},
          {"maxZoom", kMaxZoom},
          {"maxPanPixels", kMaxPanPixels},
          {"maxDeviceCoordinatePixels", kMaxDeviceCoordinatePixels},
          {"maxEventsPerRequest", kMaxEventsPerRequest},
          {"maxImageSizePerAxis", kMaxImageSizePerAxis},
          {"maxViewportPixels", kMaxViewportPixels},
          {"maxColorComponent", kMaxColorComponent}};
}

}  // namespace braxcso
