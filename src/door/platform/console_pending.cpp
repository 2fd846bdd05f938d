// Placeholders until the console interpreter is built; this file goes away
// with it.
#include "door/platform/local_console.h"

namespace novra {

void ConsoleWrite(LocalConsole&, std::string_view) {}
void ConsoleClearScreen(LocalConsole&) {}
void ConsoleSetCursor(LocalConsole&, int, int) {}
void ConsoleFlush(LocalConsole&) {}

}  // namespace novra
