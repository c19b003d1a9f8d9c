// Reading a scene file: JSON text to a checked Scene, or one clear line saying what is wrong and
// where (a JSON pointer such as /contours/2/seeds/5, or a line and column for a syntax error).
#pragma once

#include <string>

#include "scene/Error.h"
#include "scene/JsonCheck.h"
#include "scene/Scene.h"

namespace braxcso {

// Parses and checks scene text. A scene that names DICOM files comes back with scene.dicom set
// and the files not read (loadSceneFile in dicom/SceneDicom.h reads them). `sourceName` names the
// text in messages (a file name, or
// "<stdin>"). Throws SceneError, "<source>: <place>: <reason>", on the first fault found; nothing
// is returned half-read.
Scene parseScene(const std::string& text, const std::string& sourceName);

// Reads the file at `path` ("-" reads standard input) and parses it; like parseScene, the DICOM
// files it names are not read. A missing or unreadable file, one that is not a regular file, or
// one over kMaxSceneFileBytes throws SceneError, and so does any read while BRAXCSO_MEMORY_BUDGET
// is set to something unusable.
Scene readSceneFile(const std::string& path);

}  // namespace braxcso
