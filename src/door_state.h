#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "console/local_console.h"
#include "door/door_tables.h"
#include "line/comm_port.h"
#include "listings/listing_state.h"
#include "platform/platform.h"

namespace novra {

// The one shared record of the run. It holds the records of every
// subsystem (their own headers of plain fields) but none of their operations,
// so that including it pulls in no subsystem.
struct DoorState {
  // Caller and line fields: the command line and the drop file.
  std::int16_t CommSelect = 0;
  std::int16_t Handshake = 0;
  std::int16_t Irq = 0;
  std::string DropFilePath;
  // Start-up's lookup of the drop file, made once.
  DosPathResolution DropFileLookup;
  // `novra --local`: the sysop asks for local mode, whatever the terminal.
  bool LocalModeRequested = false;
  std::string BbsName;
  std::string CallerName;
  std::string CallerLocation;
  std::string BaudLine;
  std::string ComPortText;
  std::string GraphicsText;
  std::string MinutesLeftText;
  // The caller's character set as the sysop chose it (NOVRA_CHARSET).
  CharsetChoice CallerCharset = CharsetChoice::Cp437;

  // The program's own colour texts; empty for an ASCII caller.
  std::string AnsiReset;
  std::string AnsiBlink;
  std::string AnsiBold;
  std::string AnsiRed;
  std::string AnsiGreen;
  std::string AnsiYellow;
  std::string AnsiBlue;
  std::string AnsiMagenta;
  std::string AnsiCyan;
  std::string AnsiWhite;
  std::string AnsiOnBlue;

  // The door configuration handed to DoorOpen.
  DoorMessageTable DoorMessages{};
  DoorSettingTable DoorSettings{};
  std::string MultitaskerLabel;

  // The door services' working copy and derived values.
  DoorServicesState door;

  // Program texts.
  std::string ProgramName;
  std::string VersionText;
  std::string AuthorName;
  std::array<std::string, 13> MonthNames{};  // 1..12

  ListingState listings;
  bool ErrorTrapArmed = false;

  // The platform components.
  LocalConsole console;
  CommPort comm;
  Platform* platform = nullptr;
};

}  // namespace novra
