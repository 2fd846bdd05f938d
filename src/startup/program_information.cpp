#include <string>

#include "listings/listings.h"
#include "startup/startup.h"

namespace novra {

namespace {

constexpr std::string_view kUsage =
    "usage: novra --local                   local mode: the sysop at the keyboard\n"
    "       novra PATH\\DORINFO1.DEF         a caller; the drop file by its DOS path\n"
    "       novra /abs/path/DORINFO1.DEF    the same by its absolute Linux path\n"
    "       novra /PTHpath [/HSKn] [/IRQn]  a caller on the serial device\n"
    "       novra --help | --version\n"
    "       novra --bulletin [OPTIONS]      today's birthdays for a host's logon\n"
    "\n"
    "The door talks to the caller on standard input and output (a pty, a pipe\n"
    "pair or a TCP socket, which speaks telnet), or with options on the serial\n"
    "device of the drop file's COM port. Without a drop file it runs in local\n"
    "mode only with --local or when started from the sysop's own shell.\n"
    "Options may be written in any case:\n"
    "  /PTHpath  the drop file\n"
    "  /HSKn     flow control: 0 none, 1 XON/XOFF, 2 RTS/CTS (default), 3 both\n"
    "  /IRQn     0 to 15, accepted and ignored\n"
    "\n"
    "Environment:\n"
    "  NOVRA_CONSOLE     terminal device of the sysop's screen and keys\n"
    "  NOVRA_COM1..9     device of COM port n (default /dev/ttyS0..3)\n"
    "  NOVRA_GRAPHICS    0/ascii, 1/ansi or 2/avatar, in place of drop-file line 10\n"
    "  NOVRA_CHARSET     cp437 (default), utf-8 or auto: the caller's character set\n"
    "  NOVRA_USER_BASE   the host's user base (default SUSERS.BBS here): SuperBBS\n"
    "                    SUSERS.BBS, Synchronet user.tab or user.dat, ENiGMA\n"
    "                    user.sqlite3, WWIV user.lst or Mystic users.dat\n"
    "  NOVRA_USER_NAME   alias (default) or real: the name listed\n"
    "  NOVRA_DATE_ORDER  MDY, DMY or YMD: how the host writes older birth dates\n"
    "  NOVRA_TRACE       a file each run appends a trace of the call to\n"
    "  COMSPEC, SHELL    the shell of the sysop's Alt-J (default /bin/sh)\n"
    "  NO_COLOR          non-empty: a monochrome local screen\n"
    "\n"
    "The door entries for Synchronet, ENiGMA, WWIV, Mystic, socat, inetd and\n"
    "systemd are in novra(1): man novra\n";

}  // namespace

bool LocalModeRequested(std::span<const std::string> arguments) {
  return arguments.size() == 1 && arguments[0] == "--local";
}

std::optional<std::string> ProgramInformation(std::span<const std::string> arguments) {
  if (arguments.size() != 1) return std::nullopt;
  if (arguments[0] == "--help") return std::string(kUsage);
  if (arguments[0] == "--version") return "novra " + std::string(kVersionNumber) + "\n";
  return std::nullopt;
}

}  // namespace novra
