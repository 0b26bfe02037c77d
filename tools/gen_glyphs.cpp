// Writes the text art of the game from Debian's DejaVu fonts:
//   font.pgm     14 x 1320  66 glyphs of 14 x 20, lower-case letters
//   label0.pgm  200 x 17    "Press any key to start"
//   label1.pgm   68 x 32    TIME    (outlined capitals)
//   label2.pgm   84 x 32    LEVEL
//   label3.pgm   84 x 32    SCORE
//   numbers.pgm  20 x 352   0-9 and a colon, 20 x 32 each
// Usage: gen_glyphs FONT_DIR OUT_DIR
//
// Masks hold darkness: 0 full stroke, 255 ground. With transparency the
// game drops 129-255, so every stroke that must survive is kept at 128 or
// darker, and what lies above 128 only shades the opaque version.
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "common/image.h"
#include "common/raster.h"
#include "common/text.h"

using namespace murel::tools;

namespace {

// The glyph order of the font, by glyph number.
const std::string kGlyphs = "abcdefghijklmnopqrstuvwxyz0123456789 ~!@#$%^&*()[]-=_+,.<>/?\\|;:'\"";

Image mask_from_coverage(const Canvas& cov) {
  Image img(cov.w, cov.h, 1);
  for (size_t i = 0; i < cov.px.size(); ++i) img.px[i] = to_byte(255.0f * (1.0f - cov.px[i]));
  return img;
}

void blit(Image& dst, const Image& src, int dy) {
  for (int y = 0; y < src.h; ++y)
    for (int x = 0; x < src.w; ++x) dst.at(x, dy + y) = src.at(x, y);
}

Image make_font(const std::string& fonts) {
  constexpr int kW = 14, kH = 20, kBaseline = 15;
  FontFace face(fonts + "/DejaVuSansMono-Bold.ttf");
  face.set_size(18, 18);
  Image sheet(kW, kH * 66, 1, 255);
  for (int k = 0; k < 66; ++k) {
    const std::string ch(1, kGlyphs[k]);
    Canvas cov(kW, kH, 1);
    const int x = (kW - face.advance(ch)) / 2;
    const InkBox box = face.ink(ch, x, kBaseline);
    if (box.x1 > box.x0 && (box.x0 < 1 || box.x1 > kW - 1 || box.y0 < 0 || box.y1 > kH))
      throw std::runtime_error("glyph '" + ch + "' leaves its cell");
    face.draw(cov, ch, x, kBaseline);
    blit(sheet, mask_from_coverage(cov), k * kH);
  }
  return sheet;
}

// The start prompt: the largest bold size that fits, centred.
Image make_prompt(const std::string& fonts) {
  constexpr int kW = 200, kH = 17;
  const std::string text = "Press any key to start";
  FontFace face(fonts + "/DejaVuSans-Bold.ttf");
  for (int size = 16; size >= 8; --size) {
    face.set_size(size, size);
    const int adv = face.advance(text);
    const InkBox probe = face.ink(text, 0, 0);
    const int ink_h = probe.y1 - probe.y0, ink_w = probe.x1 - probe.x0;
    if (ink_w > kW - 4 || ink_h > kH - 2) continue;
    const int x = (kW - adv) / 2 - probe.x0 / 2;
    const int baseline = (kH - ink_h) / 2 - probe.y0;
    Canvas cov(kW, kH, 1);
    face.draw(cov, text, x, baseline);
    return mask_from_coverage(cov);
  }
  throw std::runtime_error("prompt does not fit");
}

// Outlined capitals: a dark outline around a light interior that shades
// from the top down, the outline a pixel heavier to the lower right. One letter size
// for all three labels, so TIME, LEVEL and SCORE match on the top bar.
struct LabelStyle {
  int em_w, em_h, tracking;
  double outline;
};

Image make_label(const FontFace& face, const std::string& word, int w, int h,
                 const LabelStyle& st) {
  // The shadow adds one pixel to the right and below.
  const InkBox box = face.ink(word, 0, 0, st.outline, st.tracking);
  const int x = (w - 1 - (box.x1 - box.x0)) / 2 - box.x0;
  const int baseline = (h - 1 - (box.y1 - box.y0)) / 2 - box.y0;
  if (box.x1 - box.x0 > w - 1 || box.y1 - box.y0 > h - 1)
    throw std::runtime_error(word + " does not fit");
  Canvas outer(w, h, 1), inner(w, h, 1);
  face.draw(outer, word, x, baseline, st.outline, st.tracking);
  face.draw(inner, word, x, baseline, 0, st.tracking);

  Canvas ink(w, h, 1, 255.0f);
  paint(ink, shifted(outer, 1, 1), {0.0f});
  paint(ink, outer, {0.0f});
  const int top = baseline + box.y0, bottom = top + (box.y1 - box.y0);
  paint_fn(ink, inner, [&](int, int y) {
    const float t = std::clamp((y - top) / float(std::max(1, bottom - top)), 0.0f, 1.0f);
    return std::vector<float>{250.0f - 90.0f * t};
  });
  Image img(w, h, 1);
  for (size_t i = 0; i < ink.px.size(); ++i) img.px[i] = to_byte(ink.px[i]);
  return img;
}

Image make_numbers(const std::string& fonts) {
  constexpr int kW = 20, kH = 32;
  FontFace face(fonts + "/DejaVuSansCondensed-Bold.ttf");
  face.set_size(29, 34);
  const std::string glyphs = "0123456789:";
  // One baseline for all: the digits' own height, centred.
  const InkBox digits = face.ink("0123456789", 0, 0);
  const int baseline = (kH - (digits.y1 - digits.y0)) / 2 - digits.y0;
  Image sheet(kW, kH * 11, 1, 255);
  for (int k = 0; k < 11; ++k) {
    const std::string ch(1, glyphs[k]);
    const InkBox box = face.ink(ch, 0, baseline);
    const int x = (kW - (box.x1 - box.x0)) / 2 - box.x0;
    if (box.x1 - box.x0 > kW - 2) throw std::runtime_error("digit " + ch + " too wide");
    Canvas cov(kW, kH, 1);
    face.draw(cov, ch, x, baseline);
    blit(sheet, mask_from_coverage(cov), k * kH);
  }
  return sheet;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FONT_DIR OUT_DIR\n", argv[0]);
    return 2;
  }
  const std::string fonts = argv[1], out = argv[2];
  try {
    write_pgm(out + "/font.pgm", make_font(fonts));
    write_pgm(out + "/label0.pgm", make_prompt(fonts));
    FontFace bold(fonts + "/DejaVuSansCondensed-Bold.ttf");
    LabelStyle style{0, 30, 1, 1.5};
    // The widest letters that let SCORE, the longest word, fit its box.
    for (style.em_w = style.em_h; style.em_w > 8; --style.em_w) {
      bold.set_size(style.em_w, style.em_h);
      const InkBox b = bold.ink("SCORE", 0, 0, style.outline, style.tracking);
      if (b.x1 - b.x0 <= 82 && b.y1 - b.y0 <= 30) break;
    }
    write_pgm(out + "/label1.pgm", make_label(bold, "TIME", 68, 32, style));
    write_pgm(out + "/label2.pgm", make_label(bold, "LEVEL", 84, 32, style));
    write_pgm(out + "/label3.pgm", make_label(bold, "SCORE", 84, 32, style));
    write_pgm(out + "/numbers.pgm", make_numbers(fonts));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gen_glyphs: %s\n", e.what());
    return 1;
  }
  return 0;
}
