#pragma once

#include <memory>

#include "platform/platform.h"
#include "posix/files_posix.h"
#include "posix/signals.h"

namespace novra {

// What a run of the program is for.
enum class PlatformUse {
  // The door: the sysop's terminal, the caller's line, the signals.
  Door,
  // A report written from the user base (the bulletin): the files, the
  // databases, the clock and the environment; no terminal is taken and
  // no trace is written.
  Report,
};

// The real backends of one run, owned for its whole length: their
// destructors give the terminal and the line back on every way out. The
// signal handlers are installed before it, as the process's first act.
class PosixPlatform {
 public:
  explicit PosixPlatform(PlatformUse use = PlatformUse::Door);
  ~PosixPlatform();
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;
  Platform& Get() { return *platform_; }

 private:
  std::unique_ptr<Clock> clock_;
  std::unique_ptr<Display> display_;
  std::unique_ptr<Keyboard> keyboard_;
  std::unique_ptr<LineProvider> lines_;
  std::unique_ptr<Multitasker> multitasker_;
  std::unique_ptr<Shell> shell_;
  PosixProcessSignals signals_;
  PosixFiles files_;
  std::unique_ptr<SqlDatabases> databases_;
  std::unique_ptr<Environment> environment_;
  std::unique_ptr<TraceLog> trace_;
  std::unique_ptr<Platform> platform_;
};

}  // namespace novra
