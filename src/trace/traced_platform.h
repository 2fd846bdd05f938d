#pragma once

#include <memory>

#include "platform/platform.h"

namespace novra {

class BlockTrace;

// The platform of a traced run: the caller's line, the sysop's keyboard,
// the waits and the pauses of the inner platform, each written to its trace
// on the way through. Nothing the door does changes by it.
class TracedPlatform {
 public:
  // inner.trace must be set.
  explicit TracedPlatform(Platform& inner);
  ~TracedPlatform();
  TracedPlatform(const TracedPlatform&) = delete;
  TracedPlatform& operator=(const TracedPlatform&) = delete;
  Platform& Get() { return *platform_; }

 private:
  // Declared first: the line and the others write to it until they go.
  std::unique_ptr<BlockTrace> trace_;
  std::unique_ptr<Clock> clock_;
  std::unique_ptr<Keyboard> keyboard_;
  std::unique_ptr<LineProvider> lines_;
  std::unique_ptr<Multitasker> multitasker_;
  std::unique_ptr<Platform> platform_;
};

}  // namespace novra
