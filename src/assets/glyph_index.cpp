// Character code to glyph number of the 14 x 20 font. Letters of both cases
// share one lower-case glyph; tab, line feed, vertical tab, carriage return
// and space give the blank; curly brackets borrow the square ones and the
// backquote the apostrophe; every other code without a glyph of its own
// (control codes, 127 and up) shows the question mark.
#include "assets/assets.h"

namespace murel {

// Glyph numbers: 0-25 a-z, 26-35 0-9, 36 blank, 37 ~ 38 ! 39 @ 40 # 41 $
// 42 % 43 ^ 44 & 45 * 46 ( 47 ) 48 [ 49 ] 50 - 51 = 52 _ 53 + 54 , 55 .
// 56 < 57 > 58 / 59 ? 60 \ 61 | 62 ; 63 : 64 ' 65 "
extern const std::uint8_t glyph_index[256] = {
    59, 59, 59, 59, 59, 59, 59, 59, 59, 36, 36, 36, 59, 36, 59, 59,  //   0- 15
    59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59,  //  16- 31
    36, 38, 65, 40, 41, 42, 44, 64, 46, 47, 45, 53, 54, 50, 55, 58,  //  32- 47
    26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 63, 62, 56, 51, 57, 59,  //  48- 63
    39, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,  //  64- 79
    15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 48, 60, 49, 43, 52,  //  80- 95
    64, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,  //  96-111
    15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 48, 61, 49, 37, 59,  // 112-127
    59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59,  // 128-143
    59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59,  // 144-159
    59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59,  // 160-175
    59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59,  // 176-191
    59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59,  // 192-207
    59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59,  // 208-223
    59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59,  // 224-239
    59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59,  // 240-255
};

char drawn_char(unsigned char code) {
  static constexpr char glyphs[] =
      "abcdefghijklmnopqrstuvwxyz0123456789 ~!@#$%^&*()[]-=_+,.<>/?\\|;:'\"";
  static_assert(sizeof glyphs == 66 + 1);
  return glyphs[glyph_index[code]];
}

}  // namespace murel
