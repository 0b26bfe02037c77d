#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <limits>
#include <new>

#include "image/image.h"

// The stb encoder lives in this file only, with internal linkage, so no
// other part of the program can clash with its symbols.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace murel {

bool encode_png(int width, int height, int channels, const std::uint8_t* pixels,
                std::vector<std::uint8_t>& png) {
  png.clear();
  if (width <= 0 || height <= 0 || channels < 1 || channels > 4 || pixels == nullptr) return false;
  // The encoder counts a row's bytes in an int.
  if (width > std::numeric_limits<int>::max() / channels) return false;
  // stb hands over the whole file in one call; an exception must not pass
  // through its C code, so running out of memory here leaves `png` empty.
  auto append = [](void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    auto* bytes = static_cast<std::uint8_t*>(data);
    try {
      out->assign(bytes, bytes + size);
    } catch (const std::bad_alloc&) {
      out->clear();
    }
  };
  if (!stbi_write_png_to_func(append, &png, width, height, channels, pixels, width * channels)) {
    png.clear();
    return false;
  }
  return !png.empty();
}

bool write_png(const std::string& path, const RgbImage& image, bool owner_only) {
  if (image.rgb.size() != static_cast<std::size_t>(image.width) * image.height * 3) return false;
  std::vector<std::uint8_t> png;
  return encode_png(image.width, image.height, 3, image.rgb.data(), png) &&
         write_file(path, png.data(), png.size(), owner_only);
}

bool write_file(const std::string& path, const std::uint8_t* data, std::size_t size,
                bool owner_only) {
  if (path == "-") {
    return std::fwrite(data, 1, size, stdout) == size && std::fflush(stdout) == 0;
  }
  if (owner_only) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // A file that was there keeps its mode on open: made the owner's now.
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && (!S_ISREG(st.st_mode) || ::fchmod(fd, 0600) == 0);
    std::size_t done = 0;
    while (ok && done < size) {
      const ssize_t n = ::write(fd, data + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) done += static_cast<std::size_t>(n);
    }
    return (::close(fd) == 0) && ok;
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return (std::fclose(f) == 0) && ok;
}

}  // namespace murel
