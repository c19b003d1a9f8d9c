# Turns the viewer page's files into a C++ source with one byte array per file and the table that
# findViewAsset (ViewAssets.h) searches. Run as: cmake -DOUTPUT=file.cpp -DWEB_DIR=dir -P embed.cmake
# Each entry: file name in WEB_DIR | path served | content type (all are UTF-8 text).
# The page's scripts are ES modules that import one another by relative path ("./draw.js" from
# "/app.js" is "/draw.js"), so each is served at the top under its own name, as JavaScript.
set(assets
  "index.html|/|text/html"
  "answers.js|/answers.js|text/javascript"
  "app.js|/app.js|text/javascript"
  "controls.js|/controls.js|text/javascript"
  "dicom.js|/dicom.js|text/javascript"
  "dom.js|/dom.js|text/javascript"
  "icon.svg|/icon.svg|image/svg+xml"
  "draw.js|/draw.js|text/javascript"
  "keys.js|/keys.js|text/javascript"
  "mouse.js|/mouse.js|text/javascript"
  "overlay.js|/overlay.js|text/javascript"
  "panel.js|/panel.js|text/javascript"
  "picture.js|/picture.js|text/javascript"
  "requests.js|/requests.js|text/javascript"
  "rois.js|/rois.js|text/javascript"
  "state.js|/state.js|text/javascript"
  "style.css|/style.css|text/css"
  "windowing.js|/windowing.js|text/javascript"
  "words.js|/words.js|text/javascript")

set(arrays "")
set(table "")
set(index 0)
foreach(asset IN LISTS assets)
  string(REPLACE "|" ";" parts "${asset}")
  list(GET parts 0 file)
  list(GET parts 1 served)
  list(GET parts 2 type)
  file(READ "${WEB_DIR}/${file}" hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  string(APPEND arrays "const unsigned char kAsset${index}[] = {\n${bytes}0x00};\n")
  string(APPEND table "    {\"${served}\", \"${type}; charset=utf-8\", kAsset${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()

file(WRITE "${OUTPUT}.tmp" "// Generated from Sources/Apps/braxcso/view/web by embed.cmake; do not edit.
#include \"view/ViewAssets.h\"

namespace braxcso {

namespace {

${arrays}
const ViewAsset kAssets[] = {
${table}};

}  // namespace

const ViewAsset* findViewAsset(const std::string& path) {
  for (const ViewAsset& asset : kAssets)
    if (path == asset.path) return &asset;
  return nullptr;
}

}  // namespace braxcso
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
