/*
 * Holds the state of a popup menu and paints it into a pixel buffer. The constructor parses the
 * labels and lays the items out once; after that, key and pointer events change the highlight or
 * end the menu, and draw() paints the current state. Items, labels and tops are parallel vectors
 * sharing one index, and an item with id 0 is a separator. The outcome is a done flag with a
 * chosen id, where 0 means dismissed.
 */
#include "platform/sdl/menu_model.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/sdl/canvas.h"
#include "platform/sdl/menu_font.h"

namespace murel::sdl {

namespace {

constexpr std::uint32_t COLOUR_FACE = 0xF2F2F2;
constexpr std::uint32_t COLOUR_BORDER = 0x979797;
constexpr std::uint32_t COLOUR_HIGHLIGHT = 0x91C9F7;
constexpr std::uint32_t COLOUR_TEXT = 0x000000;
constexpr std::uint32_t COLOUR_GREY_TEXT = 0x9A9A9A;
constexpr std::uint32_t COLOUR_SEPARATOR = 0xD0D0D0;

// Where the text of an item sits: the baseline centres the face's line in
// the item.
int text_baseline_offset() {
  return (MENU_ITEM_HEIGHT - (menu_font_ascent + menu_font_descent)) / 2 + menu_font_ascent;
}

}  // namespace

MenuLabel parse_menu_label(const std::string& marked) {
  MenuLabel label;
  for (std::size_t i = 0; i < marked.size(); ++i) {
    // A trailing '&' has nothing to mark and stays as text. Otherwise the marker is skipped and
    // the character after it is appended below, which also makes "&&" a single '&'.
    if (marked[i] == '&' && i + 1 < marked.size()) {
      ++i;
      if (marked[i] != '&' && label.mnemonic < 0) {
        // Taken before the letter is appended, so it is that letter's index: "Save &As" gives
        // "Save As", mnemonic 5 and key 'a'. Later markers are removed but do not replace the
        // first.
        label.mnemonic = static_cast<int>(label.text.size());
        label.key = static_cast<char>(std::tolower(static_cast<unsigned char>(marked[i])));
      }
    }
    label.text += marked[i];
  }
  return label;
}

int menu_text_width(const std::string& text) {
  int width = 0;
  for (char c : text) width += menu_glyph(c).advance;
  return width;
}

MenuModel::MenuModel(const std::vector<MenuItem>& items) : items_(items) {
  int y = MENU_BORDER + MENU_PAD_Y;
  int widest = 0;
  for (const MenuItem& item : items_) {
    // A separator gets an empty label to keep the indices aligned; its width is 0 and its key
    // matches no letter.
    labels_.push_back(item.id == 0 ? MenuLabel{} : parse_menu_label(item.text));
    widest = std::max(widest, menu_text_width(labels_.back().text));
    tops_.push_back(y);
    // The first top is 1 + 3 = 4. An item, a separator and an item lie at 4, 26 and 35 and end at
    // 57, for a height of 61.
    y += item.id == 0 ? MENU_SEPARATOR_HEIGHT : MENU_ITEM_HEIGHT;
  }
  width_ = std::max(MENU_MIN_WIDTH, 2 * MENU_BORDER + MENU_TEXT_LEFT + widest + MENU_TEXT_RIGHT);
  height_ = y + MENU_PAD_Y + MENU_BORDER;
}

int MenuModel::item_height(int i) const {
  return items_[i].id == 0 ? MENU_SEPARATOR_HEIGHT : MENU_ITEM_HEIGHT;
}

int MenuModel::item_at(int x, int y) const {
  if (x < MENU_BORDER || x >= width_ - MENU_BORDER) return -1;
  for (int i = 0; i < count(); ++i) {
    // Greyed items count as selectable here; choose() is what refuses them.
    if (y >= tops_[i] && y < tops_[i] + item_height(i)) return selectable(i) ? i : -1;
  }
  return -1;
}

void MenuModel::step(int direction) {
  const int n = count();
  if (n == 0) return;
  int i = highlight_;
  for (int tries = 0; tries < n; ++tries) {
    // With no highlight the search starts at the end it is moving away from. Adding n keeps the
    // remainder from going negative: up from item 0 of 4 gives (0 - 1 + 4) % 4 = 3. After n tries
    // without a selectable item the highlight stays as it was.
    i = i < 0 ? (direction > 0 ? 0 : n - 1) : (i + direction + n) % n;
    if (selectable(i)) {
      highlight_ = i;
      return;
    }
  }
}

void MenuModel::first() {
  highlight_ = -1;
  step(+1);
}

void MenuModel::last() {
  highlight_ = -1;
  step(-1);
}

void MenuModel::choose(int i) {
  // Also covers Enter with nothing highlighted, as -1 is not selectable. A refused choice leaves
  // the menu open.
  if (!selectable(i) || items_[i].grey) return;
  chosen_ = items_[i].id;
  done_ = true;
}

void MenuModel::enter() { choose(highlight_); }

void MenuModel::dismiss() {
  chosen_ = 0;
  done_ = true;
}

void MenuModel::mnemonic(char c) {
  const char key = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::vector<int> matches;
  for (int i = 0; i < count(); ++i) {
    if (selectable(i) && labels_[i].key != 0 && labels_[i].key == key) matches.push_back(i);
  }
  if (matches.empty()) return;
  if (matches.size() == 1) {
    highlight_ = matches.front();
    choose(highlight_);
    return;
  }
  // Matches are in ascending order, so this finds the first one below the highlight: with matches
  // 1, 4 and 6, a highlight of 4 moves to 6, and 6 wraps to 1.
  const auto next = std::upper_bound(matches.begin(), matches.end(), highlight_);
  highlight_ = next == matches.end() ? matches.front() : *next;
}

void MenuModel::hover(int index) { highlight_ = selectable(index) ? index : -1; }

void MenuModel::release(int index) {
  if (!selectable(index)) return;
  highlight_ = index;
  choose(index);
}

void MenuModel::draw(std::uint32_t* pixels, int pitch) const {
  Canvas canvas(pixels, pitch, width_, height_);
  canvas.fill(0, 0, width_, height_, COLOUR_BORDER);
  canvas.fill(MENU_BORDER, MENU_BORDER, width_ - 2 * MENU_BORDER, height_ - 2 * MENU_BORDER,
              COLOUR_FACE);
  for (int i = 0; i < count(); ++i) {
    const int top = tops_[i];
    if (items_[i].id == 0) {
      canvas.fill(MENU_BORDER + 4, top + MENU_SEPARATOR_HEIGHT / 2, width_ - 2 * MENU_BORDER - 8, 1,
                  COLOUR_SEPARATOR);
      continue;
    }
    // Painted before the mark and the text, which it would otherwise cover.
    if (i == highlight_) {
      canvas.fill(MENU_BORDER + 2, top, width_ - 2 * MENU_BORDER - 4, MENU_ITEM_HEIGHT,
                  COLOUR_HIGHLIGHT);
    }
    const std::uint32_t ink = items_[i].grey ? COLOUR_GREY_TEXT : COLOUR_TEXT;
    if (items_[i].checked) canvas.check_mark(MENU_BORDER, top, ink);
    const MenuLabel& label = labels_[i];
    const int x = MENU_BORDER + MENU_TEXT_LEFT;
    const int baseline = top + text_baseline_offset();
    canvas.text(x, baseline, label.text, ink);
    if (label.mnemonic >= 0) {
      // The underline starts after the width of the text before the mnemonic.
      const int from = x + menu_text_width(label.text.substr(0, label.mnemonic));
      const int advance = menu_glyph(label.text[label.mnemonic]).advance;
      canvas.fill(from, baseline + 2, std::max(1, advance - 1), 1, ink);
    }
  }
}

}  // namespace murel::sdl
