#pragma once
// Small pieces the fuzz targets share: reading numbers and texts off the fuzzer's bytes, and
// stopping loudly (libFuzzer keeps the input that made the target abort).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace pellamorvint::fuzzing {

[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "FUZZ FINDING: %s\n", what);
  std::abort();
}

inline void require(bool condition, const char* what) {
  if (!condition) fail(what);
}

// The fuzzer's bytes, read front to back; reads past the end give nothing.
class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool atEnd() const { return at_ == size_; }
  std::size_t left() const { return size_ - at_; }

  bool byte(std::uint8_t& value) {
    if (atEnd()) return false;
    value = data_[at_++];
    return true;
  }

  // A little-endian number of sizeof(T) bytes.
  template <class T>
  bool number(T& value) {
    if (left() < sizeof(T)) return false;
    std::memcpy(&value, data_ + at_, sizeof(T));
    at_ += sizeof(T);
    return true;
  }

  // Up to length bytes, fewer where the input ends.
  std::string_view text(std::size_t length) {
    length = length < left() ? length : left();
    std::string_view piece(reinterpret_cast<const char*>(data_ + at_), length);
    at_ += length;
    return piece;
  }

  // The bytes up to the next separator (which is taken) or the end.
  std::string_view textUntil(char separator) {
    std::size_t end = at_;
    while (end < size_ && data_[end] != static_cast<std::uint8_t>(separator)) ++end;
    std::string_view piece(reinterpret_cast<const char*>(data_ + at_), end - at_);
    at_ = end < size_ ? end + 1 : end;
    return piece;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace pellamorvint::fuzzing
