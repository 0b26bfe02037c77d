// What the popup menu knows without a window: its items with their
// mnemonics, where each lies, which one is highlighted, what a key, a
// pointer move or a click does to it, and its picture. The window and its
// modal loop (popup_menu.cpp) only feed it events and show the picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace murel::sdl {

// An item's text as shown: the & marker removed ("&&" is a literal &),
// with the position and lower-case letter of the mnemonic, if any.
struct MenuLabel {
  std::string text;
  int mnemonic = -1;  // index into text
  char key = 0;
};
MenuLabel parse_menu_label(const std::string& marked);

// Geometry in menu pixels, (0, 0) the top-left of the menu window.
constexpr int MENU_BORDER = 1;
constexpr int MENU_PAD_Y = 3;
constexpr int MENU_ITEM_HEIGHT = 22;
constexpr int MENU_SEPARATOR_HEIGHT = 9;
constexpr int MENU_TEXT_LEFT = 28;  // the check mark column comes first
constexpr int MENU_TEXT_RIGHT = 28;
constexpr int MENU_MIN_WIDTH = 120;

int menu_text_width(const std::string& text);

class MenuModel {
 public:
  explicit MenuModel(const std::vector<MenuItem>& items);

  int width() const { return width_; }
  int height() const { return height_; }
  int count() const { return static_cast<int>(items_.size()); }
  const MenuItem& item(int i) const { return items_[i]; }
  const MenuLabel& label(int i) const { return labels_[i]; }
  int item_top(int i) const { return tops_[i]; }
  int item_height(int i) const;
  // The item under menu pixel (x, y); -1 over a separator, the border or
  // outside the menu.
  int item_at(int x, int y) const;

  int highlight() const { return highlight_; }
  bool done() const { return done_; }
  std::uint32_t chosen() const { return chosen_; }

  // Keyboard: the arrows move the highlight over every item but the
  // separators, wrapping at the ends; Enter chooses the highlighted item
  // unless it is greyed; Esc dismisses.
  void up() { step(-1); }
  void down() { step(+1); }
  void first();
  void last();
  void enter();
  void dismiss();
  // A mnemonic letter: the only item with it is chosen at once (greyed, it
  // is only highlighted); when several share it, the highlight moves to
  // the next of them. A letter no item has does nothing.
  void mnemonic(char c);

  // Pointer: hovering highlights (a separator or the outside clears the
  // highlight); a left-button release on an enabled item chooses it.
  void hover(int index);
  void release(int index);

  // The menu's picture, 0x00RRGGBB pixels, `pitch` pixels a row, at least
  // width() x height().
  void draw(std::uint32_t* pixels, int pitch) const;

 private:
  void step(int direction);
  bool selectable(int i) const { return i >= 0 && i < count() && items_[i].id != 0; }
  void choose(int i);

  std::vector<MenuItem> items_;
  std::vector<MenuLabel> labels_;
  std::vector<int> tops_;
  int width_ = 0;
  int height_ = 0;
  int highlight_ = -1;
  bool done_ = false;
  std::uint32_t chosen_ = 0;
};

}  // namespace murel::sdl
