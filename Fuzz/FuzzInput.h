// A small reader that turns fuzzer bytes into typed values, in the manner of libFuzzer's
// FuzzedDataProvider but compiled the same way by gcc and clang, so that a corpus file means the
// same input to the libFuzzer build and to the corpus replay of the normal suite.
//
// Every read succeeds: once the bytes are used up, reads return the lowest value of their range
// (zero bytes), so a short input is still a valid, shorter scenario.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace braxcso_fuzz {

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : _data(data), _size(size) {}

  std::size_t remaining() const { return _size - _offset; }
  bool empty() const { return remaining() == 0; }

  std::uint8_t byte() { return _offset < _size ? _data[_offset++] : 0; }

  bool boolean() { return (byte() & 1u) != 0; }

  // An integer in [lo, hi] (lo <= hi), read from as few bytes as the range needs.
  template <typename T>
  T integral(T lo, T hi) {
    static_assert(std::is_integral<T>::value, "integral types only");
    using U = std::uint64_t;
    const U range = static_cast<U>(hi) - static_cast<U>(lo);
    U value = 0;
    for (U covered = 0; covered < range && !empty(); covered = (covered << 8) | 0xffu) {
      value = (value << 8) | byte();
      if (covered > (std::numeric_limits<U>::max() >> 8)) break;
    }
    if (range != std::numeric_limits<U>::max()) value %= (range + 1);
    return static_cast<T>(static_cast<U>(lo) + value);
  }

  // A value in [lo, hi] with 16 bits of resolution.
  double realIn(double lo, double hi) {
    const double unit = integral<std::uint16_t>(0, 0xffff) / 65535.0;
    return lo + (hi - lo) * unit;
  }

  // Any double bit pattern, NaN and infinities included.
  double rawDouble() {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | byte();
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

 private:
  const std::uint8_t* _data;
  std::size_t _size;
  std::size_t _offset = 0;
};

}  // namespace braxcso_fuzz
