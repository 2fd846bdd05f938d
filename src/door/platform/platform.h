#pragma once

#include <filesystem>

#include "door/platform/clock.h"
#include "door/platform/comm_port.h"
#include "door/platform/display.h"
#include "door/platform/dos_services.h"
#include "door/platform/keyboard.h"
#include "door/platform/multitasker.h"
#include "door/platform/process_signals.h"

namespace novra {

// The platform backends one run uses; the real ones (main) or the fakes of
// the tests. Non-owning.
struct Platform {
  Clock& clock;
  Keyboard& keyboard;
  Display& display;
  LineProvider& lines;
  Multitasker& multitasker;
  Shell& shell;
  ProcessSignals& signals;
  std::filesystem::path workingDirectory;
};

}  // namespace novra
