#include "errors/error_trap.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <stdexcept>

#include "door_state.h"
#include "errors/door_error.h"
#include "platform/dos_services.h"
#include "startup/startup.h"

namespace novra {

namespace {

// A number as printed into the log and the sysop's lines: a blank holds the
// place of the sign.
std::string PrintedNumber(std::int16_t n) {
  std::string text = n < 0 ? "" : " ";
  text += std::to_string(n);
  return text;
}

std::string ProgramNameOf(const DoorState& state) {
  return state.ProgramName.empty() ? std::string("Novra") : state.ProgramName;
}

// Appends with one write so that the line goes in whole or not at all as far
// as the file system allows; a missing log is created.
void AppendErrorLog(const DoorState& state, const std::string& line) {
  const auto path = ResolveDosPath(state.platform->workingDirectory, ProgramNameOf(state) + ".ERR");
  int fd;
  do {
    // Without waiting: a pipe in the log's place must not hold the trap.
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) ThrowErrno("open error log");
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t wrote = ::write(fd, line.data() + done, line.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      const int saved = errno;
      ::close(fd);
      errno = saved;
      ThrowErrno("write error log");
    }
    done += static_cast<std::size_t>(wrote);
  }
  if (::close(fd) != 0) ThrowErrno("close error log");
}

void ReleaseLine(DoorState& state) noexcept {
  if (state.door.LocalMode != 0) return;
  try {
    CommClose(state.comm);
  } catch (...) {
    // Nothing more can be done; the program ends regardless.
  }
}

}  // namespace

std::string ErrorLogLine(const DoorState& state, std::int16_t errorCode, std::int16_t errorLine) {
  const LocalDateTime now = state.platform->clock.Now();
  char date[16];
  char time[16];
  std::snprintf(date, sizeof date, "%02d-%02d-%04d", now.month, now.day, now.year);
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", now.hour, now.minute, now.second);
  return ProgramNameOf(state) + " ERROR " + PrintedNumber(errorCode) + " " + " AT LINE " +
         PrintedNumber(errorLine) + " " + " ON " + date + " AT " + time + "\r\n";
}

void ErrorTrap(DoorState& state, std::int16_t errorCode, std::int16_t errorLine) {
  state.ErrorTrapArmed = false;
  try {
    for (int i = 0; i < 3; ++i) LocalWriteLine(state, "");
    LocalWriteLine(state, "<ERROR><ERROR><ERROR><ERROR><ERROR><ERROR><ERROR>");
    LocalWriteLine(state, "Please notify SYSOP: Pgm failure in " + ProgramNameOf(state));
    LocalWriteLine(state,
                   "Error " + PrintedNumber(errorCode) + " in line " + PrintedNumber(errorLine));
    AppendErrorLog(state, ErrorLogLine(state, errorCode, errorLine));
  } catch (...) {
    // A failure inside the trap is not trapped again: the program ends now,
    // with what was already shown and without a log line.
  }
  ReleaseLine(state);
  throw EndProgram{};
}

std::int16_t ErrorCodeOf(const std::exception& failure) {
  if (const auto* door = dynamic_cast<const DoorError*>(&failure)) return door->Code();
  if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) return 7;
  if (dynamic_cast<const std::length_error*>(&failure) != nullptr) return 14;
  if (dynamic_cast<const std::overflow_error*>(&failure) != nullptr ||
      dynamic_cast<const std::range_error*>(&failure) != nullptr) {
    return 6;
  }
  if (dynamic_cast<const std::logic_error*>(&failure) != nullptr) return 5;
  return 75;
}

std::int16_t ErrorLineOf(const std::exception& failure) {
  if (const auto* door = dynamic_cast<const DoorError*>(&failure)) return door->Line();
  return 0;
}

}  // namespace novra
