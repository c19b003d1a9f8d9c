// The slice picture the viewer sends: a 4096 x 4096 slice shown whole in a 1024 x 1024 viewport,
// made at the image's own resolution (what the page used to ask for) and at the screen's (the part
// in sight, one pixel per screen pixel), each encoded as PNG. The shown one takes the slice's grey
// scale as the server keeps it between pictures of one slice.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BenchmarkRatios.h"
#include "Viewer/SoSFMLImage.h"
#include "Viewer/View2DSliceList.h"
#include "image/PngEncoder.h"
#include "image/SliceRaster.h"
#include "scene/Scene.h"

namespace {

constexpr int kSide = 4096;
constexpr int kViewport = 1024;

struct Slice {
  ml::SoSFMLImage image;
  braxcso::SceneImage scene;
  ml::View2DSliceList view;
};

// Smooth rings with some texture, so that the PNG has something to compress and something not.
const Slice& bigSlice() {
  static const std::unique_ptr<Slice> slice = [] {
    auto s = std::make_unique<Slice>();
    auto values = std::make_shared<std::vector<float>>(static_cast<std::size_t>(kSide) * kSide);
    std::uint32_t noise = 1;
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        noise = noise * 1664525u + 1013904223u;
        const double r = std::hypot(x - kSide / 2.0, y - kSide / 2.0);
        (*values)[static_cast<std::size_t>(y) * kSide + x] =
            static_cast<float>(1000.0 * (r < kSide * 0.4) + 50.0 * std::sin(r / 40.0) +
                               static_cast<double>(noise >> 28));
      }
    }
    s->scene.size = {kSide, kSide, 1};
    s->scene.values = values;
    s->image.setImage(ml::Tvec3<int>(kSide, kSide, 1), ml::Tvec3<double>(0.25, 0.25, 1.0),
                      ml::Tvec3<double>(0.0, 0.0, 0.0), s->scene.orientation, values);
    s->view.setInputImage(&s->image);
    s->view.setSliceOrientation(ml::View2DSliceList::AXIAL);
    s->view.setSlice(0);
    s->view.setViewport(kViewport, kViewport);
    return s;
  }();
  return *slice;
}

void Whole(benchmark::State& state) {
  const Slice& s = bigSlice();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const braxcso::SliceRaster raster = braxcso::rasterizeSlice(s.image, s.scene, s.view);
    bytes = braxcso::encodeGrayPng(raster.width, raster.height, raster.pixels).size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
}

void Shown(benchmark::State& state) {
  const Slice& s = bigSlice();
  const braxcso::GreyScale grey = braxcso::sliceGreyScale(s.image, s.scene, s.view);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const braxcso::PictureRegion region = braxcso::shownPictureRegion(s.image, s.view, 1.0);
    const braxcso::SliceRaster raster =
        braxcso::rasterizeSliceRegion(s.image, s.scene, s.view, grey, region);
    bytes = braxcso::encodeGrayPng(raster.width, raster.height, raster.pixels).size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
}

BENCHMARK(Whole)->Name("SlicePicture/Whole4096")->Unit(benchmark::kMillisecond);
BENCHMARK(Shown)->Name("SlicePicture/Shown4096")->Unit(benchmark::kMillisecond);

// The picture at the screen's resolution against the whole one: 1/16 of the pixels, read 2 x 2
// voxels to a pixel.
const bool kTargets = [] {
  return ml::bench::registerTarget(
      {"4096 x 4096 slice in a 1024 viewport: shown picture over whole", "SlicePicture/Shown4096",
       "SlicePicture/Whole4096", "", 0.25, "x"});
}();

}  // namespace
