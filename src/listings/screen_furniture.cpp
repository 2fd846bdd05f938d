#include <string>

#include "door/door_services.h"
#include "door_state.h"
#include "listings/listing_text.h"
#include "listings/listings.h"

namespace novra {

namespace {

std::string Repeat(unsigned char code, int times) {
  return std::string(static_cast<std::size_t>(times), static_cast<char>(code));
}

void PrintAt(DoorState& state, int row, int column, const std::string& text) {
  DoorGotoXY(state, row, column);
  DoorPrint(state, text);
}

void DrawTitleFrame(DoorState& state) {
  DoorPrint(state, state.AnsiBold + state.AnsiBlue);
  PrintAt(state, 1, 1, Repeat(201, 1) + Repeat(205, 77) + Repeat(187, 1));
  PrintAt(state, 2, 1, Repeat(186, 1));
  PrintAt(state, 2, 79, Repeat(186, 1));
  PrintAt(state, 3, 1, Repeat(204, 1) + Repeat(205, 77) + Repeat(185, 1));
  PrintAt(state, 4, 1, Repeat(186, 1));
  PrintAt(state, 4, 79, Repeat(186, 1));
  PrintAt(state, 5, 1, Repeat(200, 1) + Repeat(205, 77) + Repeat(188, 1));
}

void DrawSeparator(DoorState& state) {
  DoorGotoXY(state, 7, 1);
  DoorPrint(state, state.AnsiReset + state.AnsiBlue);
  DoorPrint(state, Repeat(196, 79));
}

void DrawStatisticsFrame(DoorState& state) {
  DoorPrint(state, state.AnsiReset + state.AnsiBlue);
  PrintAt(state, 7, 29, Repeat(194, 1));
  for (int row = 8; row <= 19; ++row) PrintAt(state, row, 29, Repeat(179, 1));
  PrintAt(state, 20, 1, Repeat(196, 79));
  PrintAt(state, 20, 29, Repeat(193, 1));
}

}  // namespace

void ShowScreenHeader(DoorState& state) {
  DoorClearScreen(state);
  DoorPrintLine(state, "");
  DoorPrintLine(state, state.AnsiBold + state.AnsiWhite + "  NOVRA " + state.AnsiGreen +
                           state.VersionText + state.AnsiWhite + " for SBBS (tm) by " +
                           state.AnsiRed + state.AuthorName);
  DoorPrintLine(state, state.AnsiReset);
  CountUsersByPass(state);
  DoorPrintLine(state, "  Total Users found:" + state.AnsiGreen +
                           NumberText(state.listings.UserCount) + state.AnsiBold + state.AnsiWhite);
  if (GraphicsScreen(state)) {
    DrawFrames(state, {.title = true});
    DoorGotoXY(state, 5, 1);
  }
  DoorPrintLine(state, "");
  DoorPrint(state,
            state.AnsiBold + state.AnsiBlink + state.AnsiRed + "  Sorting" + state.AnsiReset);
}

void DrawFrames(DoorState& state, ListingFrames frames) {
  if (frames.title) DrawTitleFrame(state);
  if (frames.separator) DrawSeparator(state);
  if (frames.statistics) DrawStatisticsFrame(state);
  DoorGotoXY(state, 23, 1);
  DoorPrint(state, state.AnsiReset);
}

// Plain ANSI in every graphics mode: it only ever runs on a graphics screen.
void ClearListArea(DoorState& state) {
  // One print: one status update and one clock reading, not 26.
  std::string text = "\x1b[20;1H";
  for (int row = 20; row >= 8; --row) {
    text += "\x1b[K";
    if (row > 8) text += "\x1b[1A";
  }
  DoorPrint(state, text);
}

}  // namespace novra
