// Reading a scene file: JSON text to a checked Scene, or one clear line saying what is wrong and
// where (a JSON pointer such as /contours/2/seeds/5, or a line and column for a syntax error).
#pragma once

#include <string>

#include "scene/Error.h"
#include "scene/JsonCheck.h"
#include "scene/Scene.h"

namespace braxcso {

// How a scene is read. Streamed: the plain reader first (JsonReading::PlainFirst), each contour
// made as soon as its text is read and its part of the document let go of, so that a large scene
// is never held as a whole document. WholeDocument: nlohmann's parser makes the whole document,
// which is then walked. The scene and every refusal are the same either way.
enum class SceneReading { Streamed, WholeDocument };

// Parses and checks scene text. A scene that names DICOM files comes back with scene.dicom set
// and the files not read (loadSceneFile in dicom/SceneDicom.h reads them). `sourceName` names the
// text in messages (a file name, or "<stdin>"). Throws SceneError, "<source>: <place>: <reason>",
// on the first fault found; nothing is returned half-read.
Scene parseScene(const std::string& text, const std::string& sourceName,
                 SceneReading reading = SceneReading::Streamed);

// Reads the file at `path` ("-" reads standard input) and parses it; like parseScene, the DICOM
// files it names are not read. A missing or unreadable file, one that is not a regular file, or
// one over kMaxSceneFileBytes throws SceneError, and so does any read while BRAXCSO_MEMORY_BUDGET
// is set to something unusable.
Scene readSceneFile(const std::string& path);

}  // namespace braxcso
