// The popup menu's logic and picture without a window: labels and their
// mnemonics, the keyboard and the pointer over items, separators and
// greyed items, and what the picture shows of them.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/sdl/menu_model.h"

namespace murel::sdl {
namespace {

// Each row pins one rule of the marker syntax. The mnemonic is an index into the text with markers
// removed, and the key is its lower-case letter. A doubled marker yields a literal "&", so in
// "Fish && &Chips" the C lands at index 7 of "Fish & Chips". Of two markers the first wins, and
// one with nothing after it stays in the text.
TEST(MenuLabels, MarkersBecomeMnemonics) {
  struct Case {
    const char* marked;
    const char* text;
    int mnemonic;
    char key;
  } const cases[] = {
      {"&Pause", "Pause", 0, 'p'},
      {"Tr&ansparency", "Transparency", 2, 'a'},
      {"E&xit", "Exit", 1, 'x'},
      {"Help", "Help", -1, 0},
      {"Fish && &Chips", "Fish & Chips", 7, 'c'},
      {"&A&B", "AB", 0, 'a'},
      {"Trailing&", "Trailing&", -1, 0},
  };
  for (const Case& c : cases) {
    const MenuLabel label = parse_menu_label(c.marked);
    EXPECT_EQ(label.text, c.text) << c.marked;
    EXPECT_EQ(label.mnemonic, c.mnemonic) << c.marked;
    EXPECT_EQ(label.key, c.key) << c.marked;
  }
}

// A menu shaped like the program's: a title item, separators, a greyed
// item, a checked one, two items sharing a letter.
std::vector<MenuItem> items() {
  // The tests address these by position, so inserting or reordering entries breaks them: 1 and 6
  // are separators, 2 is greyed, 3 is checked, 4 and 5 share the letter f, 7 is the last. The
  // third value greys an item and the fourth checks it.
  return {{200, "Murel"},
          {0, ""},
          {204, "&Pause", true, false},
          {208, "&Sound", false, true},
          {212, "&Fractal"},
          {213, "&Fog"},
          {0, ""},
          {201, "E&xit"}};
}

TEST(MenuModel, KeyboardSkipsSeparatorsWrapsAndRespectsGreyedItems) {
  MenuModel menu(items());
  // With nothing highlighted yet, the first step down lands on item 0.
  menu.down();
  EXPECT_EQ(menu.highlight(), 0);
  menu.down();
  EXPECT_EQ(menu.highlight(), 2) << "the separator is skipped; a greyed item can be highlighted";
  menu.enter();
  EXPECT_FALSE(menu.done()) << "a greyed item cannot be chosen";
  menu.first();
  menu.up();
  EXPECT_EQ(menu.highlight(), 7) << "up from the first wraps to the last";
  menu.down();
  EXPECT_EQ(menu.highlight(), 0);

  // Upper case on purpose: the stored key is 'p', so matching has to ignore case.
  menu.mnemonic('P');
  EXPECT_EQ(menu.highlight(), 2);
  EXPECT_FALSE(menu.done()) << "the mnemonic of a greyed item only highlights it";
  menu.mnemonic('f');
  EXPECT_EQ(menu.highlight(), 4);
  menu.mnemonic('f');
  EXPECT_EQ(menu.highlight(), 5) << "a shared letter steps through its items";
  menu.mnemonic('f');
  EXPECT_EQ(menu.highlight(), 4);
  EXPECT_FALSE(menu.done());
  menu.mnemonic('q');
  EXPECT_EQ(menu.highlight(), 4) << "a letter no item has does nothing";
  // A letter that belongs to one enabled item chooses it at once, without enter; the shared f
  // above only moved the highlight.
  menu.mnemonic('s');
  EXPECT_TRUE(menu.done());
  EXPECT_EQ(menu.chosen(), 208u);
}

TEST(MenuModel, PointerHighlightsAndChoosesOnlyEnabledItems) {
  MenuModel menu(items());
  // Half the width keeps the probe clear of both side borders, so only y decides which item is
  // hit.
  const int x = menu.width() / 2;
  auto middle = [&](int i) { return menu.item_top(i) + menu.item_height(i) / 2; };
  EXPECT_EQ(menu.item_at(x, middle(3)), 3);
  EXPECT_EQ(menu.item_at(x, middle(1)), -1) << "separator";
  EXPECT_EQ(menu.item_at(0, middle(3)), -1) << "border";
  EXPECT_EQ(menu.item_at(x, menu.height()), -1) << "outside";
  menu.hover(3);
  EXPECT_EQ(menu.highlight(), 3);
  // Passes on the -1 that item_at gives for a separator, which clears the highlight.
  menu.hover(menu.item_at(x, middle(1)));
  EXPECT_EQ(menu.highlight(), -1);
  menu.release(2);
  EXPECT_FALSE(menu.done()) << "greyed";
  menu.release(7);
  EXPECT_TRUE(menu.done());
  EXPECT_EQ(menu.chosen(), 201u);

  MenuModel dismissed(items());
  // Even with an item highlighted, dismissing reports 0, the id that separators carry, so no
  // choosable item may use it.
  dismissed.hover(3);
  dismissed.dismiss();
  EXPECT_TRUE(dismissed.done());
  EXPECT_EQ(dismissed.chosen(), 0u);
}

// The picture: check marks only where checked, the mnemonic underlined,
// greyed text lighter than enabled text, the highlight behind its item.
TEST(MenuModel, PictureShowsChecksUnderlinesGreyAndHighlight) {
  MenuModel menu(items());
  menu.hover(4);
  // The pitch counts pixels, not bytes. The seven extra per row keep their 0xDEAD fill unless
  // drawing overruns the width.
  const int pitch = menu.width() + 7;  // rows wider than the menu
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(pitch) * menu.height(), 0xDEAD);
  menu.draw(pixels.data(), pitch);
  auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y) * pitch + x]; };
  // Smallest low byte in item i's rows, over columns x0 up to but not including x1; this one
  // channel stands in for brightness.
  auto darkest = [&](int i, int x0, int x1) {
    std::uint32_t dark = 0xFF;
    for (int y = menu.item_top(i); y < menu.item_top(i) + menu.item_height(i); ++y) {
      for (int x = x0; x < x1; ++x) dark = std::min(dark, at(x, y) & 0xFF);
    }
    return dark;
  };
  const int check_end = MENU_BORDER + MENU_TEXT_LEFT - 2;
  EXPECT_LT(darkest(3, MENU_BORDER, check_end), 0x40u) << "the check mark of &Sound";
  // Compares with a pixel near the row's corner: equality means nothing in the check column is
  // darker than the background.
  EXPECT_EQ(darkest(0, MENU_BORDER, check_end), at(MENU_BORDER + 2, menu.item_top(0)) & 0xFF)
      << "no mark on an unchecked item";
  const int text_end = menu.width() - MENU_BORDER;
  EXPECT_LT(darkest(0, check_end, text_end), 0x40u);
  EXPECT_GT(darkest(2, check_end, text_end), 0x60u) << "greyed text is lighter";
  EXPECT_NE(at(menu.width() - 4, menu.item_top(4) + 1), at(menu.width() - 4, menu.item_top(3) + 1))
      << "the highlight fills its item";
  for (int y = 0; y < menu.height(); ++y) {
    for (int x = menu.width(); x < pitch; ++x) ASSERT_EQ(at(x, y), 0xDEADu) << "drawn past a row";
  }

  // The mnemonic's underline: E&xit differs from Exit in one row only,
  // a short line under the x.
  MenuModel plain({{201, "Exit"}}), marked({{201, "E&xit"}});
  // Equal widths let one index mean the same pixel in both buffers.
  ASSERT_EQ(plain.width(), marked.width());
  std::vector<std::uint32_t> a(static_cast<std::size_t>(plain.width()) * plain.height());
  std::vector<std::uint32_t> b(a.size());
  plain.draw(a.data(), plain.width());
  marked.draw(b.data(), marked.width());
  std::set<int> rows;
  int differ = 0;
  // The pitch here is the width itself, so dividing an index by it gives the row.
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    ++differ;
    rows.insert(static_cast<int>(i) / plain.width());
  }
  EXPECT_EQ(rows.size(), 1u);
  // All differences lie in one row, so their count bounds the underline's length.
  EXPECT_GE(differ, 3);
  EXPECT_LE(differ, 12);
}

}  // namespace
}  // namespace murel::sdl
