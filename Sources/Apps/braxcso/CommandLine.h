// Parsing a command's arguments: positional words, options with a value ("--out FILE" or
// "--out=FILE") and --help.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "scene/Error.h"

namespace braxcso {

constexpr int kExitSuccess = 0;
// The input, the plug-in or an output file failed.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct ParsedArguments {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;  // option name without dashes -> value
  std::vector<std::string> flags;              // options without a value that were given
  bool help = false;

  bool hasFlag(const std::string& name) const;
};

// `valueOptions` names the options that take a value (without the leading dashes), `flagOptions`
// those that take none. Anything else
// that starts with "-" (except "-" alone, which stands for standard input) is refused, with the
// nearest known option suggested; so is an option given twice or without its value, and more than
// `maxPositional` positional words.
ParsedArguments parseArguments(const std::vector<std::string>& args,
                               const std::vector<std::string>& valueOptions,
                               std::size_t maxPositional,
                               const std::vector<std::string>& flagOptions = {});

}  // namespace braxcso
