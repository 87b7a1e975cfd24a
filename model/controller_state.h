#pragma once
// The one record of the program: every setting, both bit images and the values measured on the
// module. The program makes one for its run; the main cycle's start-up gives it the start values
// and hands it by reference to each step of a pass. Nothing keeps a pointer to it beyond a call,
// and nothing of it is saved between runs.

#include <array>
#include <cstdint>
#include <string>

#include "model/start_values.h"

namespace pellamorvint {

inline constexpr int wordCount = 16;  // words of the module's chain
inline constexpr int bitsPerWord = 8;

// Element (w, b) is 1 when bit b of word w is set; bit b weighs 2^b in the word's value.
using BitImage = std::array<std::array<std::uint8_t, bitsPerWord>, wordCount>;

struct ControllerState {
  int comPort = StartValues{}.comPort;  // 1-4
  // 1-9999; must stay a 32-bit single: U and D drift it by 1.1.
  float cpuDelay = StartValues{}.cpuDelay;
  int spinnerPhase = 0;                         // 0-3
  int highestWord = StartValues{}.highestWord;  // 0-15
  int selectedWord = 0;                         // 0-highestWord
  std::string keyText;     // the key read at the end of the previous pass: 0-2 characters
  int analogueValue = 0;   // 0-255
  int ttlInput = 0;        // 0 or 1
  int portBase = 0;        // 0 until the first pass's key commands set it from comPort
  BitImage outputImage{};  // what the user commanded
  BitImage inputImage{};   // what the last scan read
};

// The decimal value of word w of an image: the sum of element (w, b) x 2^b.
inline int wordValue(const BitImage& image, int word) {
  int value = 0;
  for (int bit = 0; bit < bitsPerWord; ++bit) value += image[word][bit] << bit;
  return value;
}

}  // namespace pellamorvint
