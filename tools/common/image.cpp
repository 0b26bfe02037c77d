/*
 * Turns float canvases into byte images and moves images to and from disk as PGM, PAM, 8-bit BMP
 * and PNG. The format writers check the image's shape first and build the whole file in memory
 * before write_file opens the target, so a rejected image leaves an existing file as it was. The
 * PGM and BMP readers load the file through read_file and compare its exact length with the
 * header's dimensions before copying pixels. Failures surface as std::runtime_error.
 */
#include "common/image.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "image/image.h"

namespace murel::tools {

// Rounds to nearest with halves going up, and clamps before the cast because converting an
// out-of-range float to a byte is undefined. 2.5 gives 3, -0.7 gives 0 and 255.6 gives 255.
std::uint8_t to_byte(float v) {
  const float r = std::floor(v + 0.5f);
  return static_cast<std::uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
}

Image to_image(const Canvas& c) {
  Image img(c.w, c.h, c.channels);
  for (size_t i = 0; i < c.px.size(); ++i) img.px[i] = to_byte(c.px[i]);
  return img;
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // A failed open is caught here too: the stream is then already in its failed state and the write
  // does nothing.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

namespace {

void put(std::vector<std::uint8_t>& out, const std::string& s) {
  out.insert(out.end(), s.begin(), s.end());
}
// Low byte first whatever the host's byte order, as BMP requires: 0x1234 becomes 34 12.
void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(v & 255);
  out.push_back((v >> 8) & 255);
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}
std::uint32_t get32(const std::uint8_t* p) {
  // The top byte is widened to unsigned before its shift, since as a promoted int a value of 128
  // or more would run into the sign bit.
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::string pgm_header(int w, int h) {
  return "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
}

}  // namespace

void write_pgm(const std::string& path, const Image& gray) {
  if (gray.channels != 1) throw std::runtime_error("PGM needs one channel");
  std::vector<std::uint8_t> out;
  put(out, pgm_header(gray.w, gray.h));
  out.insert(out.end(), gray.px.begin(), gray.px.end());
  write_file(path, out);
}

Image read_pgm(const std::string& path) {
  const std::vector<std::uint8_t> data = read_file(path);
  int w = 0, h = 0, maxval = 0, used = 0;
  // The copy gives sscanf a terminated string; 32 bytes hold the longest header pgm_header can
  // produce.
  std::string head(data.begin(), data.begin() + std::min<size_t>(data.size(), 32));
  if (std::sscanf(head.c_str(), "P5 %d %d %d%n", &w, &h, &maxval, &used) != 3 || maxval != 255)
    throw std::runtime_error(path + ": not an 8-bit binary PGM");
  ++used;  // the single white space after the maximum value
  // For 14 x 20 the header takes 13 bytes: sscanf stops after 12, the increment skips the newline,
  // and the file must be 13 + 280 = 293 bytes long.
  if (data.size() != static_cast<size_t>(used) + static_cast<size_t>(w) * h)
    throw std::runtime_error(path + ": wrong size");
  Image img(w, h, 1);
  std::memcpy(img.px.data(), data.data() + used, img.px.size());
  return img;
}

void write_pam_rgba(const std::string& path, const Image& rgba) {
  if (rgba.channels != 4) throw std::runtime_error("PAM writer takes RGBA");
  std::vector<std::uint8_t> out;
  put(out, "P7\nWIDTH " + std::to_string(rgba.w) + "\nHEIGHT " + std::to_string(rgba.h) +
               "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n");
  out.insert(out.end(), rgba.px.begin(), rgba.px.end());
  write_file(path, out);
}

// Uncompressed, top-down (negative height), 256 palette entries. Rows of a
// width that is a multiple of four need no padding.
void write_bmp8(const std::string& path, const Image& indices, const Palette& palette) {
  if (indices.channels != 1 || indices.w % 4 != 0)
    throw std::runtime_error("BMP writer takes 8-bit, width % 4 == 0");
  // File header, info header and 256 four-byte palette entries make 1078, the pixel offset
  // read_bmp8 insists on.
  const std::uint32_t offset = 14 + 40 + 1024;
  const std::uint32_t size = offset + static_cast<std::uint32_t>(indices.px.size());
  std::vector<std::uint8_t> out;
  put(out, "BM");
  put32(out, size);
  put32(out, 0);
  put32(out, offset);
  put32(out, 40);
  put32(out, static_cast<std::uint32_t>(indices.w));
  // The negative height is stored as two's complement, so 20 rows become 0xFFFFFFEC.
  put32(out, static_cast<std::uint32_t>(-indices.h));
  put16(out, 1);
  put16(out, 8);
  put32(out, 0);  // no compression
  put32(out, static_cast<std::uint32_t>(indices.px.size()));
  put32(out, 2835);  // 72 dpi
  put32(out, 2835);
  put32(out, 256);
  put32(out, 256);
  for (int i = 0; i < 256; ++i) {
    out.push_back(palette[3 * i + 2]);
    out.push_back(palette[3 * i + 1]);
    out.push_back(palette[3 * i]);
    out.push_back(0);
  }
  out.insert(out.end(), indices.px.begin(), indices.px.end());
  write_file(path, out);
}

Image read_bmp8(const std::string& path, Palette& palette) {
  const std::vector<std::uint8_t> d = read_file(path);
  // The length test must stay first: it guards the fixed-offset reads after it.
  if (d.size() < 1078 || d[0] != 'B' || d[1] != 'M' || get32(&d[10]) != 1078 || d[28] != 8)
    throw std::runtime_error(path + ": not an 8-bit BMP as written by write_bmp8");
  const int w = static_cast<int>(get32(&d[18]));
  const int h = -static_cast<int>(get32(&d[22]));
  // A bottom-up file stores a positive height, which the negation above makes negative, so it is
  // refused here.
  if (w <= 0 || h <= 0 || w % 4 != 0 || d.size() != 1078 + static_cast<size_t>(w) * h)
    throw std::runtime_error(path + ": unexpected layout");
  // Undoes the blue, green, red order of the file; the caller's palette is touched only once every
  // check has passed.
  for (int i = 0; i < 256; ++i) {
    palette[3 * i] = d[54 + 4 * i + 2];
    palette[3 * i + 1] = d[54 + 4 * i + 1];
    palette[3 * i + 2] = d[54 + 4 * i];
  }
  Image img(w, h, 1);
  std::memcpy(img.px.data(), d.data() + 1078, img.px.size());
  return img;
}

void write_png(const std::string& path, const Image& img) {
  std::vector<std::uint8_t> png;
  // The size is compared first because the encoder gets a bare pointer with no length.
  if (img.px.size() != static_cast<size_t>(img.w) * img.h * img.channels ||
      !encode_png(img.w, img.h, img.channels, img.px.data(), png)) {
    throw std::runtime_error("PNG: cannot encode " + path);
  }
  write_file(path, png);
}

}  // namespace murel::tools
