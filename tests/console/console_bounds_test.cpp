// Whatever bytes arrive, the interpreter keeps its cursor in the window,
// changes no cell outside it and renders a stream the same however it is
// cut. Random streams with a fixed seed, biased towards the bytes that
// start sequences and commands, with extreme parameters.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "console/console_test_support.h"
#include "console/local_console.h"

namespace novra {
namespace {

using testing::SameConsole;
using testing::TrimmedRow;

constexpr Cell kSentinel{'.', 0x5A};

constexpr std::array<int, 16> kExtremes = {0,  1,  2,  7,  8,  22,  23,  24,
                                           25, 26, 79, 80, 81, 127, 254, 255};

class StreamMaker {
 public:
  explicit StreamMaker(std::uint32_t seed) : random_(seed) {}

  std::string Stream(std::size_t length) {
    std::string out;
    while (out.size() < length) AddPiece(out, 0);
    return out;
  }

  // One AVATAR command with parameters from the extreme values.
  std::string AvatarCommand(int command, int parameters) {
    std::string out{'\x16', static_cast<char>(command)};
    for (int i = 0; i < parameters; ++i) out.push_back(static_cast<char>(Extreme()));
    return out;
  }

  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

 private:
  int Extreme() { return Below(3) == 0 ? Below(256) : kExtremes[Below(kExtremes.size())]; }

  void Add(std::string& out, int byte) { out.push_back(static_cast<char>(byte)); }

  void AddPiece(std::string& out, int nesting) {
    switch (Below(20)) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
      case 5:
        for (int n = Below(8) + 1; n > 0; --n) Add(out, ' ' + Below(95));
        break;
      case 6:
      case 7:
        Add(out, std::array{8, 9, 10, 12, 13, 14, 0, 7}[Below(8)]);
        break;
      case 8:
      case 9:
      case 10:
      case 11: {  // a control sequence, sometimes malformed
        Add(out, 27);
        if (Below(8) != 0) Add(out, '[');
        for (int n = Below(5); n > 0; --n) {
          if (Below(3) != 0) out += std::to_string(Below(4) == 0 ? Below(3000) : Below(50));
          if (Below(4) != 0) Add(out, ';');
        }
        static constexpr char kFinals[] = "ABCDHJKMfmnsuF?Z\x0e\x16\x19\x1b";
        Add(out, kFinals[Below(sizeof kFinals - 1)]);
        break;
      }
      case 12:
      case 13:
      case 14: {
        const int command = Below(10) == 0 ? Below(256) : Below(16);
        out += AvatarCommand(command, AvatarParameterCount(static_cast<std::uint8_t>(command)));
        break;
      }
      case 15:
        Add(out, 25);
        Add(out, Below(256));
        Add(out, nesting == 0 ? Extreme() : Below(8));
        break;
      case 16: {  // 22, 25 with a pattern that may hold further patterns
        Add(out, 22);
        Add(out, 25);
        std::string pattern;
        const std::size_t length = Below(20) == 0 ? Below(256) : Below(12);
        while (pattern.size() < length) {
          if (nesting < 3 && Below(4) == 0) {
            AddPiece(pattern, nesting + 1);
          } else {
            pattern.push_back(static_cast<char>(Below(256)));
          }
        }
        pattern.resize(length);
        Add(out, static_cast<int>(length));
        out += pattern;
        Add(out, nesting == 0 && Below(4) == 0 ? Extreme() : Below(4));
        break;
      }
      case 17:  // a bare 22, 25: whatever follows becomes its length and pattern
        if (nesting == 0 && Below(4) == 0) {
          Add(out, 22);
          Add(out, 25);
        }
        break;
      default:
        Add(out, Below(256));
        break;
    }
  }

  std::mt19937 random_;
};

// A console whose cells all start as the sentinel, with a window inside.
LocalConsole SentinelConsole(const TextWindow& window) {
  LocalConsole console;
  console.screen.cells.fill(kSentinel);
  ConsoleSetWindow(console, window.left, window.top, window.right, window.bottom);
  return console;
}

bool Inside(const TextWindow& w, int row, int column) {
  return row >= w.top && row <= w.bottom && column >= w.left && column <= w.right;
}

// Checks after every byte; stops at the first fault.
void FeedChecked(LocalConsole& console, const std::string& stream, const TextWindow& w) {
  // The cells outside the window as runs of neighbouring cells.
  struct Run {
    std::size_t first;
    std::size_t length;
  };
  std::vector<Run> outside;
  for (std::size_t cell = 0; cell < console.screen.cells.size(); ++cell) {
    const int row = static_cast<int>(cell) / kScreenColumns + 1;
    const int column = static_cast<int>(cell) % kScreenColumns + 1;
    if (Inside(w, row, column)) continue;
    if (!outside.empty() && outside.back().first + outside.back().length == cell) {
      ++outside.back().length;
    } else {
      outside.push_back({cell, 1});
    }
  }
  std::array<Cell, kScreenRows * kScreenColumns> sentinels;
  sentinels.fill(kSentinel);
  for (std::size_t i = 0; i < stream.size(); ++i) {
    ConsolePutByte(console, static_cast<std::uint8_t>(stream[i]));
    if (!Inside(w, console.row, console.column)) {
      FAIL() << "cursor " << console.row << "," << console.column << " after byte " << i;
    }
    if (console.ansi.stored > kMaxAnsiParameters) FAIL() << "parameters overflow";
    for (const Run& run : outside) {
      if (std::memcmp(&console.screen.cells[run.first], sentinels.data(),
                      run.length * sizeof(Cell)) != 0) {
        FAIL() << "a cell from " << run.first << " on changed by byte " << i;
      }
    }
  }
}

const std::array<TextWindow, 4> kWindows = {{
    {1, 1, 80, 23},
    {11, 6, 30, 9},
    {80, 25, 80, 25},
    {1, 12, 80, 12},
}};

TEST(ConsoleBounds, RandomStreamsStayInsideTheWindow) {
  StreamMaker maker(20261222);
  for (const TextWindow& w : kWindows) {
    for (int stream = 0; stream < 2; ++stream) {
      LocalConsole console = SentinelConsole(w);
      if (stream % 2 == 1) console.monochrome = true;
      FeedChecked(console, maker.Stream(2000), w);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(ConsoleBounds, AvatarCommandsWithExtremeParameters) {
  StreamMaker maker(4242);
  for (const TextWindow& w : kWindows) {
    LocalConsole console = SentinelConsole(w);
    for (int command = 1; command <= 14; ++command) {
      for (int n = 0; n < 60; ++n) {
        // From a random spot, sometimes in insert mode.
        std::string stream = maker.AvatarCommand(8, 2);
        if (maker.Below(3) == 0) stream += "\x16\x09";
        stream +=
            maker.AvatarCommand(command, AvatarParameterCount(static_cast<std::uint8_t>(command))) +
            "xy";
        FeedChecked(console, stream, w);
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST(ConsoleBounds, StreamsCutAnywhereRenderTheSame) {
  StreamMaker maker(77);
  for (int stream = 0; stream < 8; ++stream) {
    const std::string input = maker.Stream(1000);
    LocalConsole whole = SentinelConsole(kWindows[0]);
    ConsoleWrite(whole, input);

    LocalConsole pieces = SentinelConsole(kWindows[0]);
    for (std::size_t at = 0; at < input.size();) {
      const std::size_t length = 1 + maker.Below(maker.Below(4) == 0 ? 60 : 3);
      ConsoleWrite(pieces, input.substr(at, length));
      at += length;
    }
    EXPECT_TRUE(SameConsole(whole, pieces)) << "stream " << stream;
  }
}

// ConsoleWrite copies runs of printable bytes a row at a time; the cells,
// cursor and modes must come out as the byte-at-a-time interpreter leaves
// them, in any window, with AVATAR on or off, and with the cursor fields set
// outside the window between two writes.
TEST(ConsoleBounds, WritesRenderAsByteAtATime) {
  StreamMaker maker(1954);
  for (const TextWindow& w : kWindows) {
    for (const bool avatar : {true, false}) {
      LocalConsole written = SentinelConsole(w);
      LocalConsole byByte = SentinelConsole(w);
      written.avatarEnabled = byByte.avatarEnabled = avatar;
      for (int piece = 0; piece < 40; ++piece) {
        std::string input = maker.Stream(200);
        input += std::string(static_cast<std::size_t>(maker.Below(200)), 'x');
        if (piece % 7 == 3) {
          written.row = byByte.row = 25;
          written.column = byByte.column = 80;
        }
        ConsoleWrite(written, input);
        for (const char ch : input) ConsolePutByte(byByte, static_cast<std::uint8_t>(ch));
        ConsoleSetCursor(byByte, byByte.row, byByte.column);
        ASSERT_TRUE(SameConsole(written, byByte))
            << "window " << w.left << "," << w.top << "," << w.right << "," << w.bottom
            << " avatar " << avatar << " piece " << piece;
      }
    }
  }
}

TEST(ConsoleBounds, StreamEndingInsideASequenceLeavesTheNextOneSound) {
  StreamMaker maker(5);
  for (int n = 0; n < 50; ++n) {
    const std::string input = maker.Stream(200);
    LocalConsole console = SentinelConsole(kWindows[1]);
    FeedChecked(console, input.substr(0, maker.Below(static_cast<int>(input.size()))), kWindows[1]);
    FeedChecked(console, maker.Stream(200), kWindows[1]);
    if (HasFatalFailure()) return;
  }
}

// 22, 25 whose pattern holds 22, 25 with the count 255 asks for 255 * 255
// cells from 9 bytes; it fills the window and stops about a screen later.
TEST(ConsoleBounds, NestedRepeatAtFullCountsStopsAfterAboutAScreen) {
  LocalConsole console = SentinelConsole(kWindows[0]);
  ConsoleWrite(console, std::string{'\x16', '\x19', 5, '\x16', '\x19', 1, 'x', '\xff', '\xff'});
  EXPECT_EQ(console.row, 23);
  for (int row = 1; row <= 22; ++row) EXPECT_EQ(TrimmedRow(console, row), std::string(80, 'x'));
  const std::string last = TrimmedRow(console, 23);
  EXPECT_EQ(last, std::string(static_cast<std::size_t>(console.column - 1), 'x'));
  EXPECT_EQ(TrimmedRow(console, 24), std::string(80, '.'));
}

TEST(ConsoleBounds, RepeatsNestedDeeperThanOneLevelAreDropped) {
  LocalConsole console = SentinelConsole(kWindows[0]);
  const std::string innermost{'\x16', '\x19', 1, 'z', 3};
  const std::string middle = "\x16\x19" + std::string(1, static_cast<char>(2 + innermost.size())) +
                             "(" + innermost + ")" + std::string(1, 2);
  const std::string outer = "\x16\x19" + std::string(1, static_cast<char>(2 + middle.size())) +
                            "<" + middle + ">" + std::string(1, 2);
  ConsoleWrite(console, outer + "!");
  EXPECT_EQ(TrimmedRow(console, 1).substr(0, 13), "<()()><()()>!");
}

TEST(ConsoleBounds, RepeatPiecedFromANestedExpansionIsDropped) {
  LocalConsole console = SentinelConsole(kWindows[0]);
  // The nested repeat's output opens a new repeat (22, 25, 1); the pattern
  // byte and count that close it come from the outer pattern.
  const std::string pattern{'\x16', '\x19', 3, '\x16', '\x19', 1, 1, 'q', 5, '!'};
  ConsoleWrite(console, "\x16\x19" + std::string(1, static_cast<char>(pattern.size())) + pattern +
                            std::string(1, 1));
  EXPECT_EQ(TrimmedRow(console, 1).substr(0, 2), "!.");
}

}  // namespace
}  // namespace novra
