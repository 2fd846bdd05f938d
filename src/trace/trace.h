#pragma once

#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/platform.h"

namespace novra {

// Bytes as the trace shows them: printable ASCII as it is, every other
// byte (and "<", which would be mistaken for one) as <1B>.
std::string TraceBytes(std::string_view bytes);

// A moment of the day as the trace shows it: 05:47:12.345.
std::string TraceMoment(std::int64_t microsOfDay);
// The moment a wait of the given length that starts now is due.
std::string TraceDue(Clock& clock, std::int64_t micros);

// Writes the event that make() gives when the run is traced; an untraced
// run does not even make it.
template <typename MakeEvent>
void Trace(const Platform& platform, MakeEvent&& make) {
  if (platform.trace != nullptr) platform.trace->Write(make());
}

}  // namespace novra
