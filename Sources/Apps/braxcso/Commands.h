// The program's commands. Each takes the words after its name, writes its normal output to `out`
// and one line per failure to `err`, and returns the exit code.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace braxcso {

// braxcso replay [SCENE.json] [--out RESULT.json] [--svg PICTURE.svg] [--trace TRACE.json]
//                [--rtstruct-out RS.dcm [--overwrite]] [--plugin PATH] [--processor TYPE]
int runReplayCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// braxcso view [SCENE.json | [SERIES] [RTSTRUCT.dcm] [--series UID]] [--port N] [--plugin PATH]
//              [--processor TYPE]
int runViewCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// braxcso example
int runExampleCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// braxcso dicom-phantom FOLDER
int runDicomPhantomCommand(const std::vector<std::string>& args, std::ostream& out,
                           std::ostream& err);
// braxcso version (also braxcso --version)
int runVersionCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace braxcso
