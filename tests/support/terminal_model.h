#pragma once

// A small terminal model for checking what the display renderer sends.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/cp437.h"
#include "console/screen_renderer.h"

namespace novra::testing {

constexpr std::array<int, 8> kPcFromAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

// A small terminal that understands exactly what the display may send: CUP,
// ED 2, SGR with our colours, CAN and UTF-8 text. Anything else is a fault.
struct TerminalModel {
  explicit TerminalModel(TerminalSize size) : size(size), cells(size.rows * size.columns) {}
  TerminalSize size;
  struct ModelCell {
    char32_t glyph = U'?';
    int attribute = -1;  // -1: never written
  };
  std::vector<ModelCell> cells;
  int row = 1;
  int column = 1;
  int pen = -1;  // -1: the terminal's default colours
  std::vector<std::string> faults;
  std::string altModes;  // the finals of the Alt-key mode sequences, in order

  ModelCell& At(int r, int c) { return cells[(r - 1) * size.columns + (c - 1)]; }

  void Apply(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      if (byte == 0x18) {
        ++i;
      } else if (byte == 0x1B) {
        i = Sequence(bytes, i);
      } else if (byte < 0x20 || byte == 0x7F) {
        faults.push_back("control byte " + std::to_string(byte) + " at " + std::to_string(i));
        ++i;
      } else {
        i = Glyph(bytes, i);
      }
    }
  }

  std::size_t Sequence(const std::string& bytes, std::size_t i) {
    if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
      faults.push_back("ESC not followed by [ at " + std::to_string(i));
      return i + 1;
    }
    std::vector<int> parameters{0};
    std::size_t j = i + 2;
    const bool privateMode = j < bytes.size() && bytes[j] == '?';
    if (privateMode) ++j;
    for (; j < bytes.size(); ++j) {
      const char c = bytes[j];
      if (c >= '0' && c <= '9') {
        parameters.back() = parameters.back() * 10 + (c - '0');
      } else if (c == ';') {
        parameters.push_back(0);
      } else {
        break;
      }
    }
    if (j >= bytes.size()) {
      faults.push_back("unfinished sequence");
      return j;
    }
    const char final = bytes[j];
    if (privateMode) {
      // Only the modes that make Alt send ESC: save, set, restore.
      if (parameters != std::vector<int>{1036, 1039} ||
          (final != 's' && final != 'h' && final != 'r')) {
        faults.push_back(std::string("unexpected private mode sequence, final ") + final);
      }
      altModes.push_back(final);
    } else if (final == 'H') {
      row = parameters[0] == 0 ? 1 : parameters[0];
      column = parameters.size() > 1 && parameters[1] != 0 ? parameters[1] : 1;
      if (row > size.rows || column > size.columns) faults.push_back("cursor off the terminal");
    } else if (final == 'J' && parameters[0] == 2) {
      for (ModelCell& cell : cells) cell = ModelCell{U' ', -2};
    } else if (final == 'm') {
      Pen(parameters);
    } else {
      faults.push_back(std::string("unexpected final ") + final);
    }
    return j + 1;
  }

  void Pen(const std::vector<int>& parameters) {
    int attribute = 7;
    bool any = false;
    for (int p : parameters) {
      if (p == 0) {
        attribute = 7;
        any = false;
      } else if (p >= 30 && p <= 37) {
        attribute = (attribute & ~0x0F) | kPcFromAnsi[p - 30];
        any = true;
      } else if (p >= 90 && p <= 97) {
        attribute = (attribute & ~0x0F) | 8 | kPcFromAnsi[p - 90];
        any = true;
      } else if (p >= 40 && p <= 47) {
        attribute = (attribute & ~0x70) | (kPcFromAnsi[p - 40] << 4);
        any = true;
      } else if (p == 5) {
        attribute |= 0x80;
        any = true;
      } else {
        faults.push_back("unexpected SGR " + std::to_string(p));
      }
    }
    pen = any ? attribute : -1;
  }

  std::size_t Glyph(const std::string& bytes, std::size_t i) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (int k = 1; k < length && i + k < bytes.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
    }
    if (column > size.columns || row > size.rows) {
      faults.push_back("glyph written off the terminal");
    } else {
      At(row, column) = ModelCell{c, pen};
    }
    ++column;
    return i + length;
  }

  // Compares the visible part with the screen: its bottom rows on a
  // terminal of fewer than 25 rows, its left columns on one of fewer than 80;
  // a notice, when given, stands over the top row in reverse video.
  void ExpectShows(const Screen& screen, std::string_view notice = {}) {
    const int rows = std::min(size.rows, kScreenRows);
    const int columns = std::min(size.columns, kScreenColumns);
    const int firstRow = kScreenRows - rows + 1;
    for (int r = 1; r <= rows; ++r) {
      for (int c = 1; c <= columns; ++c) {
        const ModelCell& got = At(r, c);
        if (r == 1 && !notice.empty()) {
          const char want = c <= static_cast<int>(notice.size()) ? notice[c - 1] : ' ';
          ASSERT_EQ(got.glyph, static_cast<char32_t>(want)) << "notice, column " << c;
          ASSERT_EQ(got.attribute, 0x70) << "notice, column " << c;
          continue;
        }
        const Cell& want = screen.At(firstRow + r - 1, c);
        ASSERT_EQ(got.glyph, Cp437CodePoint(want.character))
            << "terminal row " << r << " column " << c;
        ASSERT_EQ(got.attribute, want.attribute) << "terminal row " << r << " column " << c;
      }
    }
    const int cursorRow = std::clamp(screen.cursorRow - firstRow + 1, 1, rows);
    const int cursorColumn = std::clamp(screen.cursorColumn, 1, columns);
    EXPECT_EQ(row, cursorRow);
    EXPECT_EQ(column, cursorColumn);
    EXPECT_EQ(pen, -1) << "colours must be reset after a flush";
  }
};

inline void Put(Screen& screen, int row, int column, std::string_view text,
                std::uint8_t attribute) {
  for (char c : text) screen.At(row, column++) = Cell{static_cast<std::uint8_t>(c), attribute};
}

}  // namespace novra::testing
