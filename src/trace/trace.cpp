#include "trace/trace.h"

#include <cstdio>

namespace novra {

std::string TraceBytes(std::string_view bytes) {
  std::string shown;
  shown.reserve(bytes.size());
  for (const char byte : bytes) {
    const auto code = static_cast<unsigned char>(byte);
    if (code >= 0x20 && code < 0x7F && byte != '<') {
      shown.push_back(byte);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02X>", code);
      shown += hex;
    }
  }
  return shown;
}

std::string TraceMoment(std::int64_t microsOfDay) {
  const std::int64_t millis = (microsOfDay % kMicrosPerDay + kMicrosPerDay) % kMicrosPerDay / 1000;
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", static_cast<int>(millis / 3600000),
                static_cast<int>(millis / 60000 % 60), static_cast<int>(millis / 1000 % 60),
                static_cast<int>(millis % 1000));
  return text;
}

std::string TraceDue(Clock& clock, std::int64_t micros) {
  return TraceMoment(MicrosOfDay(clock.Now()) + micros);
}

}  // namespace novra
