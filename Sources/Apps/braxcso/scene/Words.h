// Counted words in the program's messages: "1 seed", "2 seeds".
#pragma once

#include <cstddef>
#include <string>

namespace braxcso {

// `n` and the noun, singular for exactly one, plural otherwise (0 included).
inline std::string counted(std::size_t n, const char* singular, const char* plural) {
  return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

}  // namespace braxcso
