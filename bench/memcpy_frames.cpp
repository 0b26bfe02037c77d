// The yardstick of a whole headless run: as many 640 x 480 frames as the
// run draws, each copied whole with memcpy into one surface of the same
// pixel size and row pitch as the game's, from one picture.
//
//   murel_memcpy_frames FORMAT FRAMES
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: murel_memcpy_frames FORMAT FRAMES\n");
    return 2;
  }
  const int format = std::atoi(argv[1]);
  const long frames = std::atol(argv[2]);
  if (format < 0 || format > 3 || frames < 0) {
    std::fprintf(stderr, "murel_memcpy_frames: format 0..3 and a count of frames\n");
    return 2;
  }
  const std::size_t bpp = format <= 1 ? 2 : format == 2 ? 3 : 4;
  const std::size_t pitch = (640 * bpp + 3) & ~std::size_t{3};
  std::vector<unsigned char> picture(pitch * 480), surface(pitch * 480);
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<unsigned char>(i * 7);
  for (long f = 0; f < frames; ++f) {
    picture[static_cast<std::size_t>(f) % picture.size()] ^= 1;  // no two frames alike
    std::memcpy(surface.data(), picture.data(), surface.size());
    asm volatile("" : : "r"(surface.data()) : "memory");
  }
  unsigned sum = 0;
  for (unsigned char c : surface) sum += c;
  std::printf("%u\n", sum);
  return 0;
}
