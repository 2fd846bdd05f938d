#include "errors/error_trap.h"

#include <cstdio>
#include <new>
#include <stdexcept>

#include "console/local_console.h"
#include "errors/door_error.h"
#include "line/comm_port.h"
#include "platform/dos_services.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "text/ansi_sequences.h"
#include "text/number_text.h"
#include "text/visible_text.h"

namespace novra {

namespace {

std::string ProgramNameOf(const ErrorTrapParts& parts) {
  return parts.programName.empty() ? std::string("Novra") : std::string(parts.programName);
}

// Appends the line in one piece; a missing log is created. A write cut
// short (a full disk) is taken back, so the log holds the whole line or is
// left as it was, never a fragment the next line would be glued to.
void AppendErrorLog(const ErrorTrapParts& parts, const std::string& line) {
  Files& files = parts.platform.files;
  const auto path =
      ResolveDosPath(files, parts.platform.workingDirectory, ProgramNameOf(parts) + ".ERR");
  const auto log = files.OpenAppend(path);
  const std::int64_t oldLength = log->Size();
  try {
    log->Append(line);
  } catch (...) {
    log->Truncate(oldLength);
    throw;
  }
}

// What the code knows of the failure (the path and the system's error
// text) reaches the sysop who can mend it: in the host's log always, on the
// local screen when the sysop is the one at the keyboard.
void ShowReason(const ErrorTrapParts& parts, std::string_view reason) {
  if (reason.empty()) return;
  const std::string line = ProgramNameOf(parts) + ": " + VisibleText(reason);
  if (parts.localMode) {
    LocalWriteLine(parts.console, line);
  } else {
    parts.platform.display.EchoLine(line);
  }
}

// The caller's terminal gets its own colours back, as at every other end
// with the line still up; nothing else reaches the caller.
void ReleaseLine(const ErrorTrapParts& parts) noexcept {
  if (parts.localMode) return;
  try {
    if (parts.callerHasColours) CommSendClosingReset(parts.comm, kAnsiReset);
    CommClose(parts.comm);
  } catch (...) {
    // Nothing more can be done; the program ends regardless.
  }
}

}  // namespace

std::string ErrorLogLine(const ErrorTrapParts& parts, std::int16_t errorCode,
                         std::int16_t errorLine) {
  const LocalDateTime now = parts.platform.clock.Now();
  char date[16];
  char time[16];
  std::snprintf(date, sizeof date, "%02d-%02d-%04d", now.month, now.day, now.year);
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", now.hour, now.minute, now.second);
  return ProgramNameOf(parts) + " ERROR " + NumberText(errorCode) + " " + " AT LINE " +
         NumberText(errorLine) + " " + " ON " + date + " AT " + time + "\r\n";
}

void ErrorTrap(const ErrorTrapParts& parts, std::int16_t errorCode, std::int16_t errorLine,
               std::string_view reason) {
  try {
    for (int i = 0; i < 3; ++i) LocalWriteLine(parts.console, "");
    LocalWriteLine(parts.console, "<ERROR><ERROR><ERROR><ERROR><ERROR><ERROR><ERROR>");
    LocalWriteLine(parts.console, "Please notify SYSOP: Pgm failure in " + ProgramNameOf(parts));
    LocalWriteLine(parts.console,
                   "Error " + NumberText(errorCode) + " in line " + NumberText(errorLine));
    ShowReason(parts, reason);
    AppendErrorLog(parts, ErrorLogLine(parts, errorCode, errorLine));
  } catch (...) {
    // A failure inside the trap is not trapped again: the program ends now,
    // with what was already shown and without a log line.
  }
  ReleaseLine(parts);
  throw EndProgram{};
}

std::int16_t ErrorCodeOf(const std::exception& failure) {
  if (const auto* door = dynamic_cast<const DoorError*>(&failure)) return door->Code();
  if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) {
    return ErrorNumber(ErrorCode::OutOfMemory);
  }
  if (dynamic_cast<const std::length_error*>(&failure) != nullptr) {
    return ErrorNumber(ErrorCode::OutOfStringSpace);
  }
  if (dynamic_cast<const std::overflow_error*>(&failure) != nullptr ||
      dynamic_cast<const std::range_error*>(&failure) != nullptr) {
    return ErrorNumber(ErrorCode::Overflow);
  }
  if (dynamic_cast<const std::logic_error*>(&failure) != nullptr) {
    return ErrorNumber(ErrorCode::IllegalFunctionCall);
  }
  return ErrorNumber(ErrorCode::PathFileAccessError);
}

std::int16_t ErrorLineOf(const std::exception& failure) {
  if (const auto* door = dynamic_cast<const DoorError*>(&failure)) return door->Line();
  return 0;
}

}  // namespace novra
