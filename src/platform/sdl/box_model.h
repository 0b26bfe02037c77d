// What a message box (About, Help, an error) knows without a window: its
// layout, with the text's tab-separated columns lined up across every
// line, the OK button, and its picture. The window and its modal loop
// (message_box.cpp) only feed it events and show the picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace murel::sdl {

// Geometry in box pixels, (0, 0) the top-left of the box window.
constexpr int BOX_BORDER = 1;
constexpr int BOX_TITLE_HEIGHT = 26;
constexpr int BOX_PAD = 16;
constexpr int BOX_ICON_SIZE = 32;
constexpr int BOX_LINE_HEIGHT = 18;
constexpr int BOX_COLUMN_GAP = 24;  // between a column's widest text and the next column
constexpr int BOX_BUTTON_WIDTH = 80;
constexpr int BOX_BUTTON_HEIGHT = 26;
constexpr int BOX_MIN_WIDTH = 240;

struct BoxRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

class BoxModel {
 public:
  BoxModel(const std::string& title, const std::string& text, bool error_icon);

  // One piece of text between tabs, where it is drawn.
  struct Run {
    std::string text;
    int x = 0;
    int baseline = 0;
  };

  int width() const { return width_; }
  int height() const { return height_; }
  const std::string& title() const { return title_; }
  const std::vector<Run>& runs() const { return runs_; }
  const BoxRect& button() const { return button_; }

  // The picture, 0x00RRGGBB pixels, `pitch` pixels a row, at least
  // width() x height(); `pressed` draws the button held down.
  void draw(std::uint32_t* pixels, int pitch, bool pressed) const;

 private:
  std::string title_;
  bool error_icon_ = false;
  std::vector<Run> runs_;
  BoxRect button_;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace murel::sdl
