/*
 * Lays out a message box once, in the constructor, and paints it from the stored result as often
 * as asked. The text becomes lines, then cells, then positioned runs; the width follows from the
 * runs, the button from the width and the body height, and the total height from the button.
 * Painting leaves the model unchanged, but works out the title and icon positions again from the
 * shared constants, so a change to the icon's place must be made in both.
 */
#include "platform/sdl/box_model.h"

#include <algorithm>

#include "platform/sdl/canvas.h"
#include "platform/sdl/menu_font.h"
#include "platform/sdl/menu_model.h"

namespace murel::sdl {

namespace {

constexpr std::uint32_t COLOUR_FACE = 0xF2F2F2;
constexpr std::uint32_t COLOUR_BORDER = 0x979797;
constexpr std::uint32_t COLOUR_TITLE = 0xDCDCDC;
constexpr std::uint32_t COLOUR_TEXT = 0x000000;
constexpr std::uint32_t COLOUR_BUTTON = 0xE5E5E5;
constexpr std::uint32_t COLOUR_BUTTON_PRESSED = 0xC8C8C8;
constexpr std::uint32_t COLOUR_BUTTON_EDGE = 0x3C7FB1;
constexpr std::uint32_t COLOUR_ERROR = 0xD0342C;
constexpr std::uint32_t COLOUR_WHITE = 0xFFFFFF;

// The lines of a text; a final line end closes the last line rather than
// starting an empty one.
std::vector<std::string> lines_of(const std::string& text) {
  // Starting with one empty line keeps back() valid and gives an empty text one line. "a\n" yields
  // one line, "a\n\n" yields "a" and an empty one.
  std::vector<std::string> lines(1);
  for (char c : text) {
    if (c == '\n') {
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  return lines;
}

// The cells of a line: the text between runs of tabs.
std::vector<std::string> cells_of(const std::string& line) {
  // A leading tab leaves the first cell empty, so that line's text begins in the second column;
  // "a\t\tb" is two cells, not three.
  std::vector<std::string> cells(1);
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\t') {
      cells.back() += line[i];
      continue;
    }
    while (i + 1 < line.size() && line[i + 1] == '\t') ++i;
    cells.emplace_back();
  }
  return cells;
}

// The offset from a line's top to its baseline, with the font's height centred in the line: an
// ascent of 12 and a descent of 3 would give (18 - 15) / 2 + 12 = 13.
int baseline_in_line() {
  return (BOX_LINE_HEIGHT - (menu_font_ascent + menu_font_descent)) / 2 + menu_font_ascent;
}

}  // namespace

BoxModel::BoxModel(const std::string& title, const std::string& text, bool error_icon)
    : title_(title), error_icon_(error_icon) {
  const std::vector<std::string> lines = lines_of(text);
  std::vector<std::vector<std::string>> table;
  std::size_t columns = 0;
  for (const std::string& line : lines) {
    table.push_back(cells_of(line));
    columns = std::max(columns, table.back().size());
  }
  // Column j starts past the widest text of column j - 1 among the lines
  // that go on to column j, so every line's columns line up.
  std::vector<int> left(columns, 0);
  for (std::size_t j = 1; j < columns; ++j) {
    int widest = 0;
    for (const auto& cells : table) {
      if (cells.size() > j) widest = std::max(widest, menu_text_width(cells[j - 1]));
    }
    // If the widest texts of the first two columns are 50 and 30, the columns start at 0, 50 + 24
    // = 74 and 74 + 30 + 24 = 128.
    left[j] = left[j - 1] + widest + BOX_COLUMN_GAP;
  }
  // 17 without the icon, 65 with it.
  const int text_left = BOX_BORDER + BOX_PAD + (error_icon ? BOX_ICON_SIZE + BOX_PAD : 0);
  const int text_top = BOX_BORDER + BOX_TITLE_HEIGHT + BOX_PAD;
  int text_width = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const int baseline = text_top + static_cast<int>(i) * BOX_LINE_HEIGHT + baseline_in_line();
    for (std::size_t j = 0; j < table[i].size(); ++j) {
      // An empty cell needs no run, yet still counts in j, so the cells after it keep their
      // columns.
      if (table[i][j].empty()) continue;
      runs_.push_back({table[i][j], text_left + left[j], baseline});
      text_width = std::max(text_width, left[j] + menu_text_width(table[i][j]));
    }
  }
  const int text_height = static_cast<int>(table.size()) * BOX_LINE_HEIGHT;
  const int body_height = std::max(text_height, error_icon ? BOX_ICON_SIZE : 0);
  // The box is as wide as its neediest part: the minimum, the text or the title.
  width_ = std::max({BOX_MIN_WIDTH, text_left + text_width + BOX_PAD + BOX_BORDER,
                     2 * (BOX_BORDER + BOX_PAD) + menu_text_width(title) + BOX_PAD});
  button_ = {(width_ - BOX_BUTTON_WIDTH) / 2, text_top + body_height + BOX_PAD, BOX_BUTTON_WIDTH,
             BOX_BUTTON_HEIGHT};
  // One line without an icon puts the button at y = 43 + 18 + 16 = 77 and makes the box 77 + 26 +
  // 16 + 1 = 120 high.
  height_ = button_.y + button_.h + BOX_PAD + BOX_BORDER;
}

void BoxModel::draw(std::uint32_t* pixels, int pitch, bool pressed) const {
  Canvas canvas(pixels, pitch, width_, height_);
  // Painted from back to front: the border is what the inset face leaves uncovered, and the title
  // band then covers the top of the face.
  canvas.fill(0, 0, width_, height_, COLOUR_BORDER);
  canvas.fill(BOX_BORDER, BOX_BORDER, width_ - 2 * BOX_BORDER, height_ - 2 * BOX_BORDER,
              COLOUR_FACE);
  canvas.fill(BOX_BORDER, BOX_BORDER, width_ - 2 * BOX_BORDER, BOX_TITLE_HEIGHT, COLOUR_TITLE);
  const int title_baseline = BOX_BORDER +
                             (BOX_TITLE_HEIGHT - (menu_font_ascent + menu_font_descent)) / 2 +
                             menu_font_ascent;
  canvas.text(BOX_BORDER + BOX_PAD / 2 + 2, title_baseline, title_, COLOUR_TEXT);
  if (error_icon_) {
    // A red disc with a white cross.
    const int cx = BOX_BORDER + BOX_PAD + BOX_ICON_SIZE / 2;
    const int cy = BOX_BORDER + BOX_TITLE_HEIGHT + BOX_PAD + BOX_ICON_SIZE / 2;
    const int r = BOX_ICON_SIZE / 2;
    for (int y = -r; y < r; ++y) {
      for (int x = -r; x < r; ++x) {
        // Distances are measured from pixel centres and doubled to stay whole, hence 4 * r * r
        // below. In the top row, y = -16 gives 961 of the allowed 1024, so x runs from -4 to 3.
        const int d2 = (2 * x + 1) * (2 * x + 1) + (2 * y + 1) * (2 * y + 1);
        if (d2 <= 4 * r * r) canvas.fill(cx + x, cy + y, 1, 1, COLOUR_ERROR);
      }
    }
    // Overlapping 3 x 3 squares along both diagonals make the strokes; they reach 8 pixels from
    // the centre each way, which stays inside the disc.
    for (int i = -7; i <= 7; ++i) {
      canvas.fill(cx + i - 1, cy + i - 1, 3, 3, COLOUR_WHITE);
      canvas.fill(cx + i - 1, cy - i - 1, 3, 3, COLOUR_WHITE);
    }
  }
  for (const Run& run : runs_) canvas.text(run.x, run.baseline, run.text, COLOUR_TEXT);
  const BoxRect& b = button_;
  canvas.fill(b.x, b.y, b.w, b.h, COLOUR_BUTTON_EDGE);
  // Inset by one pixel so the edge colour remains as a frame; pressing changes only this fill, and
  // the label does not move.
  canvas.fill(b.x + 1, b.y + 1, b.w - 2, b.h - 2, pressed ? COLOUR_BUTTON_PRESSED : COLOUR_BUTTON);
  const std::string ok = "OK";
  canvas.text(b.x + (b.w - menu_text_width(ok)) / 2,
              b.y + (b.h - (menu_font_ascent + menu_font_descent)) / 2 + menu_font_ascent, ok,
              COLOUR_TEXT);
}

}  // namespace murel::sdl
