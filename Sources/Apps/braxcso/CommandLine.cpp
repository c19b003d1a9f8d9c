/*
 * Sorts a command's words into positional words, options with values, flags and a help mark in one
 * pass from left to right, throwing UsageError at the first word that breaks a rule. Names are
 * stored without their dashes, so "--out" and "-out" fill the same entry. The limit on positional
 * words is checked only after the pass, since a --help further on lifts it; faults in options
 * throw with or without --help.
 */
#include "CommandLine.h"

#include <algorithm>

#include "scene/SceneReader.h"

namespace braxcso {

bool ParsedArguments::hasFlag(const std::string& name) const {
  return std::find(flags.begin(), flags.end(), name) != flags.end();
}

ParsedArguments parseArguments(const std::vector<std::string>& args,
                               const std::vector<std::string>& valueOptions,
                               std::size_t maxPositional,
                               const std::vector<std::string>& flagOptions) {
  ParsedArguments parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      parsed.help = true;
      continue;
    }
    if (arg.size() > 1 && arg[0] == '-') {
      std::string name = arg.substr(arg.compare(0, 2, "--") == 0 ? 2 : 1);
      std::string value;
      bool hasValue = false;
      // The first '=' splits the word, so "--out=a=b" gives the name "out" and the value "a=b".
      const std::size_t equals = name.find('=');
      if (equals != std::string::npos) {
        value = name.substr(equals + 1);
        name = name.substr(0, equals);
        hasValue = true;
      }
      if (std::find(flagOptions.begin(), flagOptions.end(), name) != flagOptions.end()) {
        if (hasValue) throw UsageError("option --" + name + " takes no value");
        if (parsed.hasFlag(name)) throw UsageError("option --" + name + " is given twice");
        parsed.flags.push_back(name);
        continue;
      }
      if (std::find(valueOptions.begin(), valueOptions.end(), name) == valueOptions.end()) {
        std::vector<std::string> known = valueOptions;
        known.insert(known.end(), flagOptions.begin(), flagOptions.end());
        known.push_back("help");
        throw UsageError("unknown option '" + printable(arg, 40) + "' (did you mean '--" +
                         nearestWord(name, known) + "'?)");
      }
      if (!hasValue) {
        if (i + 1 >= args.size()) throw UsageError("option --" + name + " needs a value");
        // The next word is taken as it stands, even when it starts with a dash; moving i on keeps
        // it from being read again as an argument.
        value = args[++i];
      }
      if (value.empty()) throw UsageError("option --" + name + " needs a non-empty value");
      // emplace leaves an existing entry alone and reports false, which is how a repeated option
      // shows.
      if (!parsed.options.emplace(name, value).second)
        throw UsageError("option --" + name + " is given twice");
      continue;
    }
    parsed.positional.push_back(arg);
  }
  if (parsed.positional.size() > maxPositional && !parsed.help) {
    throw UsageError("unexpected argument '" + printable(parsed.positional[maxPositional], 80) +
                     "'");
  }
  return parsed;
}

}  // namespace braxcso
