// Drawing the particles that fall inside a painted area: one pass over the
// field (or, for cells and rectangles, over the rows of an index of it)
// notes the pixel addresses, a second writes the colour. One routine
// per pixel size and colour; both 16-bit formats share the black one.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "bgfx/bgfx.h"
#include "bgfx/collect.h"
#include "dd/dd.h"
#include "dd/pixel.h"

namespace murel {

namespace {

// Byte offsets from the surface address of the pixels to write, filled
// and used within one call; kept for the whole run so that no frame
// allocates.
std::int32_t noted[PARTICLES];

template <int Bpp, std::uint32_t Colour>
struct Ink {
  static constexpr int bpp = Bpp;
  static constexpr std::uint32_t colour = Colour;
};

// ---- The field by bands of rows ---------------------------------------------
// The particles inside the window, sorted by band of BAND_ROWS rows:
// entries[start[b]] to entries[start[b + 1] - 1] are those of band b, each
// as the 16-bit pair (x, y), x in the low half. An area then visits only
// the entries of its bands. Cells, the board's bands and the rows above
// and below the board all begin and end on band edges, so for them every
// entry visited lies in the area's rows; other areas drop the rest. The
// index is built once the field has stood still for a number of queries
// (collect_area); the writers of the field say when it changes through
// particles_moved(). Few bands keep the counters of the sort in a few
// cache lines, where one counter per row scattered its stores over
// thousands.
// One colour is written per call, so the order in which an area's pixels
// are written does not change what it draws.
constexpr int BAND_ROWS = 16;
constexpr int BANDS = SCREEN_HEIGHT / BAND_ROWS;
static_assert(SCREEN_HEIGHT % BAND_ROWS == 0);

struct RowIndex {
  bool stale = true;
  bool entries_given = false;  // entry_of holds the field's entries
  int live = PARTICLES;        // particles from this one on are outside the window
  int scans = 0;               // areas answered by scans of the field since it changed
  std::int32_t start[BANDS + 1];
  // Room for one more vector of 8 past the last entry: the vector loop
  // reads whole vectors and drops the lanes past the end.
  std::int32_t entries[PARTICLES + 8];
};
RowIndex row_index;

// An area of whole rows of the window.
bool whole_rows(std::int32_t left, std::int32_t right) {
  return left == 0 && right == SCREEN_WIDTH - 1;
}

// A counting sort in three passes without a branch: first each
// particle's entry (PARTICLE_OUTSIDE, band BANDS, for those outside the
// window, sorted after all the others), a loop the compiler turns into
// vectors, unless the writer of the field gave them; then the counts of
// the bands, read off the entries; then the entries. Entries i go through
// counter i % kWays, so that a run of entries in one band does not wait
// on one counter; each band's entries of counter 0 come first, then those
// of counter 1, and so on.
constexpr int kWays = 8;
static_assert(PARTICLES % kWays == 0);
static_assert(PARTICLE_OUTSIDE >> 20 == BANDS && (SCREEN_HEIGHT - 1) >> 4 == BANDS - 1 &&
              SCREEN_WIDTH <= 0xFFFF && BAND_ROWS == 16);
std::int32_t band_cursor[kWays][BANDS + 1];
std::int32_t entry_of[PARTICLES];

int band_of(std::int32_t entry) { return entry >> 20; }

void build_row_index() {
  // Nothing past the live particles is inside the window: the entries past
  // start[BANDS] are those outside it, which no area reads.
  const int live = row_index.live;
  if (!row_index.entries_given) {
    for (int i = 0; i < live; ++i) {
      // Read unsigned, a coordinate left of or above the window is past its
      // other edge.
      const auto x = static_cast<std::uint32_t>(particles.x[i]);
      const auto y = static_cast<std::uint32_t>(particles.y[i]);
      const bool inside = x < SCREEN_WIDTH && y < SCREEN_HEIGHT;
      entry_of[i] = inside ? static_cast<std::int32_t>(y << 16 | x) : PARTICLE_OUTSIDE;
    }
  }
  for (auto& band : band_cursor) std::fill(std::begin(band), std::end(band), 0);
  for (int i = 0; i < live; i += kWays) {
    for (int w = 0; w < kWays; ++w) ++band_cursor[w][band_of(entry_of[i + w])];
  }
  std::int32_t at = 0;
  for (int b = 0; b <= BANDS; ++b) {
    row_index.start[b] = at;
    for (auto& band : band_cursor) {
      const std::int32_t count = band[b];
      band[b] = at;
      at += count;
    }
  }
  // The particles outside the window fill the end of `entries`, past
  // start[BANDS].
  for (int i = 0; i < live; i += kWays) {
    for (int w = 0; w < kWays; ++w) {
      const std::int32_t entry = entry_of[i + w];
      row_index.entries[band_cursor[w][band_of(entry)]++] = entry;
    }
  }
  row_index.stale = false;
}

// The entries of the bands that hold rows top..bottom, from an index
// built anew if the field moved: `count` of them from the one returned.
const std::int32_t* band_entries(int top, int bottom, int& count) {
  if (row_index.stale) build_row_index();
  const int begin = row_index.start[top / BAND_ROWS];
  count = row_index.start[bottom / BAND_ROWS + 1] - begin;
  return row_index.entries + begin;
}

// ---- The field as a map of the window's pixels ------------------------------
// A bit a pixel, set where a particle is, in the layout of BandMarks: the
// marks of the bands drawn in one pass. Each band of the index is made
// from its entries when a band drawn in one pass first asks for its rows
// after the field moved, and read from then on until the field moves
// again: a repaint right after a step marks the particles of the bands it
// draws so, as it would have marked them anyway, and the repaints over a
// field that stands still mark none.
struct ParticleMap {
  std::uint32_t made = 0;  // bit b: band b of the index is in the map
  alignas(64) std::uint8_t marks[SCREEN_HEIGHT * BandMarks::STRIDE];
};
ParticleMap particle_map;
static_assert(sizeof particle_map.marks <= 0x10000, "mark_entries' offsets are 16-bit");
static_assert(BANDS <= 32, "one bit a band of the index");

// The map's rows top..bottom, their bands made where they are not.
template <Isa isa>
const std::uint8_t* map_rows(int top, int bottom) {
  for (int b = top / BAND_ROWS; b <= bottom / BAND_ROWS; ++b) {
    if (particle_map.made >> b & 1) continue;
    int count = 0;
    const std::int32_t* entries = band_entries(b * BAND_ROWS, b * BAND_ROWS, count);
    std::uint8_t* rows = particle_map.marks + b * BAND_ROWS * BandMarks::STRIDE;
    std::memset(rows, 0, BAND_ROWS * BandMarks::STRIDE);
    mark_entries<isa>(entries, count, MarkRows{b * BAND_ROWS, BAND_ROWS, rows, BandMarks::STRIDE});
    particle_map.made |= 1u << b;
  }
  return particle_map.marks + top * BandMarks::STRIDE;
}

// The entries of the area's bands inside it, noted as y * pitch + x * bpp.
template <Isa isa>
int collect_rows(const ParticleArea& area) {
  int count = 0;
  const std::int32_t* entries = band_entries(area.top, area.bottom, count);
  const bool all_inside = whole_rows(area.left, area.right) && area.top % BAND_ROWS == 0 &&
                          (area.bottom + 1) % BAND_ROWS == 0;
  return collect_entries<isa>(entries, count, area, all_inside, noted);
}

template <Isa isa>
int collect_whole(const ParticleArea& area) {
  return collect_field<isa>(area, noted);
}

// A cell or a rectangle: by scans of the whole field until the field has
// stood still long enough, then from the index. Whole rows of the window
// are the bands of a full repaint, which asks for every row in turn: the
// index costs no more than one of the scans it saves them.
template <Isa isa>
int collect_area(const ParticleArea& area) {
  if (row_index.stale && !whole_rows(area.left, area.right) &&
      row_index.scans < PARTICLE_SCANS_BEFORE_INDEX) {
    ++row_index.scans;
    return collect_field<isa>(area, noted);
  }
  return collect_rows<isa>(area);
}

using CollectFn = int (*)(const ParticleArea& area);

// The area x0..x1, y0..y1 (inclusive), kept inside the window so that no
// caller can make a write leave the surface.
template <class I, CollectFn Collect>
void draw_area(std::uint8_t* surface, std::int64_t x0, std::int64_t y0, std::int64_t x1,
               std::int64_t y1) {
  const std::int32_t left = static_cast<std::int32_t>(std::max<std::int64_t>(x0, 0));
  const std::int32_t top = static_cast<std::int32_t>(std::max<std::int64_t>(y0, 0));
  const std::int32_t right =
      static_cast<std::int32_t>(std::min<std::int64_t>(x1, SCREEN_WIDTH - 1));
  const std::int32_t bottom =
      static_cast<std::int32_t>(std::min<std::int64_t>(y1, SCREEN_HEIGHT - 1));
  if (left > right || top > bottom) return;

  const int n = Collect(ParticleArea{left, top, right, bottom, surface_pitch, I::bpp});
  for (int i = 0; i < n; ++i) store_pixel<I::bpp>(surface + noted[i], I::colour);
}

template <class I, Isa isa>
void draw_whole(std::uint8_t* surface) {
  draw_area<I, collect_whole<isa>>(surface, 0, 0, SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1);
}

template <class I, Isa isa>
void draw_cell(std::uint8_t* surface, int column, int row) {
  const std::int64_t x = 16 + 32 * std::int64_t{column};
  const std::int64_t y = 432 - 32 * std::int64_t{row};
  draw_area<I, collect_area<isa>>(surface, x, y, x + 31, y + 31);
}

template <class I, Isa isa>
void draw_rect(std::uint8_t* surface, int x, int y, int width, int height) {
  draw_area<I, collect_area<isa>>(surface, x, y, std::int64_t{x} + width - 1,
                                  std::int64_t{y} + height - 1);
}

// The particles of a band of 32 rows, marked for a repaint that draws the
// band in one pass (BandMarks): its rows of the map.
template <class I, Isa isa>
void mark_band(int top, BandMarks& band) {
  for (int x = 0; x < 32; ++x) store_pixel<I::bpp>(band.colour_row + x * I::bpp, I::colour);
  band.marks = top < 0 || top > SCREEN_HEIGHT - 32 ? BandMarks::NONE : map_rows<isa>(top, top + 31);
}

template <class I, Isa isa>
ParticleRoutines routines() {
  return {draw_whole<I, isa>, draw_cell<I, isa>, draw_rect<I, isa>, mark_band<I, isa>};
}

template <class I>
ParticleRoutines routines_of(Isa isa) {
  if (!isa_usable(isa)) isa = widest_isa();
  switch (isa) {
#if MUREL_X86_KERNELS
    case Isa::avx2: return routines<I, Isa::avx2>();
    case Isa::sse2: return routines<I, Isa::sse2>();
#endif
    default: return routines<I, Isa::scalar>();
  }
}

}  // namespace

void particles_moved(int live) {
  row_index.stale = true;
  particle_map.made = 0;
  row_index.entries_given = false;
  // A count that is not a multiple of the ways, or outside the field, is
  // taken as the whole field.
  row_index.live = live >= 0 && live <= PARTICLES && live % kWays == 0 ? live : PARTICLES;
  row_index.scans = 0;
}

std::int32_t* particle_entries() { return entry_of; }

void particles_moved_with_entries() {
  particles_moved();
  row_index.entries_given = true;
}

ParticleRoutines particle_routines(std::int32_t format, bool white, Isa isa) {
  // Black is 0 in every format, so formats of one pixel size share it.
  return with_format(format, [white, isa]<class F>() {
    return white ? routines_of<Ink<F::bpp, F::white>>(isa) : routines_of<Ink<F::bpp, 0>>(isa);
  });
}

}  // namespace murel
