#pragma once

#include <cstdint>
#include <string>

namespace novra {

// A number as the door prints it in its texts, the log and the error lines:
// one blank in the place of the sign (" 42", "-7").
inline std::string NumberText(std::int64_t n) {
  std::string text = n < 0 ? "" : " ";
  text += std::to_string(n);
  return text;
}

// A number's digits alone, with its minus but no blank ("42", "-7").
inline std::string IntToText(std::int16_t n) {
  return std::to_string(n);
}

}  // namespace novra
