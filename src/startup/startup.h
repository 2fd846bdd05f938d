#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace novra {

struct DoorState;
class Files;

// `--help` and `--version`, when one of them is the whole command line: the
// text for standard output, and the door does not run. Nothing otherwise.
std::optional<std::string> ProgramInformation(std::span<const std::string> arguments);

// `--local` as the whole command line: local mode on purpose. The door then
// reads an empty command line.
bool LocalModeRequested(std::span<const std::string> arguments);

// Without a drop file the door runs in local mode, which belongs to the
// sysop at the machine: only on request, or where standard input cannot be
// a caller's line.
bool LocalModeAllowed(DoorState& state);

// Command line: reads the command text (leading blanks removed, a-z in upper
// case) and sets CommSelect, Handshake, Irq and DropFilePath. Ends the
// program itself on an invalid handshake or interrupt value.
std::string CommandTextFromTail(std::string_view commandTail);
void ParseCommandLine(DoorState& state, std::string_view commandText);
void ErrorPause(DoorState& state);

// Drop file: the caller and line fields, or the local defaults.
void ReadDropFile(DoorState& state);
// The BBS name (the first line) of the drop file at a Linux path, which
// must have the twelve lines the door reads.
std::string DropFileBbsName(Files& files, const std::filesystem::path& path);

// NOVRA_GRAPHICS, when set, takes the place of the drop file's graphics line
// (and of the local default) for the whole run. A value it does not know
// ends the program with a complaint, without a pause.
void TakeGraphicsSetting(DoorState& state);
// NOVRA_CHARSET, when set, chooses the caller's character set; a value it
// does not know ends the program the same way.
void TakeCharsetSetting(DoorState& state);

// Door state: colour texts, DoorMessages, DoorSettings, status help line.
void BuildDoorState(DoorState& state);
std::string ProperName(std::string& name);

// A start-up complaint: the screen cleared, two empty lines, the text, an
// empty line.
void ShowStartupComplaint(DoorState& state, std::string_view text);

}  // namespace novra
