#pragma once

#include <filesystem>

#include "platform/clock.h"
#include "platform/display.h"
#include "platform/dos_services.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/line_provider.h"
#include "platform/multitasker.h"
#include "platform/process_signals.h"
#include "platform/shell.h"
#include "platform/sql_database.h"
#include "platform/trace_log.h"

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
  Files& files;
  SqlDatabases& databases;
  Environment& environment;
  std::filesystem::path workingDirectory;
  // The trace of the run; none unless the sysop asked for one.
  TraceLog* trace = nullptr;
};

}  // namespace novra
