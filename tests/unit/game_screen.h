// Shared by the tests that compare the frame composer's pixels with a plain
// model: a fresh program over a headless backend of one pixel format, the
// fixture that runs a test once per pixel format and set of effects, and
// the game screen drawn in its plain order.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "dd/dd.h"
#include "game/game.h"
#include "main/main.h"
#include "platform/platform.h"
#include "sprite/sprite.h"
#include "windoze/windoze.h"

namespace murel::testing {

// A headless backend of `format`, made the program's platform, with every
// module at its start values; null (and `error` says why) when it cannot
// be made.
inline std::unique_ptr<Platform> fresh_program(int format, std::string& error) {
  BackendOptions cmd;
  cmd.pixel_format = format;
  std::unique_ptr<Platform> platform = make_headless_platform(cmd, error);
  if (!platform) return nullptr;
  g_platform = platform.get();
  reset_program_state();
  return platform;
}

// One pixel format (PF_555 to PF_8888) with transparency and translucency
// on or off.
struct FormatEffects {
  int format;
  std::uint32_t effects;  // OPT_TRANSPARENCY and OPT_TRANSLUCENCY bits
};

inline void PrintTo(const FormatEffects& p, std::ostream* os) {
  *os << "format " << p.format << ", effects " << p.effects;
}

// Every format with every combination of the two effects.
inline std::vector<FormatEffects> every_format_and_effects() {
  std::vector<FormatEffects> all;
  for (int format = 0; format < 4; ++format) {
    for (std::uint32_t effects :
         {0u, OPT_TRANSPARENCY, OPT_TRANSLUCENCY, OPT_TRANSPARENCY | OPT_TRANSLUCENCY}) {
      all.push_back({format, effects});
    }
  }
  return all;
}

// "format2_transparency_translucency", as gtest names the instance.
inline std::string format_effects_name(const ::testing::TestParamInfo<FormatEffects>& info) {
  std::string name = "format" + std::to_string(info.param.format);
  if (info.param.effects & OPT_TRANSPARENCY) name += "_transparency";
  if (info.param.effects & OPT_TRANSLUCENCY) name += "_translucency";
  if (info.param.effects == 0) name += "_opaque";
  return name;
}

// A fresh program over a headless backend of `format` while the object
// lives; its end is the program's own, shut_down(), after which every
// module is back at its start values and no platform is left.
class FreshProgram {
 public:
  explicit FreshProgram(int format) : platform_(fresh_program(format, error_)) {}
  ~FreshProgram() {
    if (platform_) shut_down();
    reset_program_state();
    g_platform = nullptr;
  }
  FreshProgram(const FreshProgram&) = delete;
  FreshProgram& operator=(const FreshProgram&) = delete;

  bool ok() const { return platform_ != nullptr; }
  const std::string& error() const { return error_; }

 private:
  std::string error_;
  std::unique_ptr<Platform> platform_;
};

// Runs a test once per FormatEffects over a FreshProgram of its format; the
// test starts the window and display it needs (start_display).
class FormatEffectsTest : public ::testing::TestWithParam<FormatEffects> {
 protected:
  void SetUp() override {
    program_ = std::make_unique<FreshProgram>(GetParam().format);
    ASSERT_TRUE(program_->ok()) << program_->error();
  }
  void TearDown() override { program_.reset(); }

  // The options `option_bits` with the parameter's effects, then the
  // window, the display and the art for them; true when all three start.
  bool start_display(std::uint32_t option_bits) const {
    options = option_bits | GetParam().effects;
    return create_window() && init_display() && render_slots.convert_art();
  }

 private:
  std::unique_ptr<FreshProgram> program_;
};

inline int sheet_of(Cell cell) { return cell & CELL_REMOVE ? 2 : cell & CELL_MARKED ? 1 : 0; }

// The game screen in the plain order: background, labels and numbers,
// every tile, the falling block in play, then the play time.
inline void compose_in_order(std::uint8_t* surface) {
  render_slots.draw_background(surface);
  draw_time_label(surface);
  draw_level_label(surface);
  draw_score_label(surface);
  draw_number(surface, 321, 16, level, 1);
  draw_number(surface, 504, 16, static_cast<int>(current_record.score), 6);
  for (int column = 0; column < BOARD_COLUMNS; ++column) {
    for (int row = 0; row < BOARD_ROWS; ++row) {
      const Cell cell = board[column][row];
      if (cell & CELL_EMPTY) continue;
      draw_tile(surface, column, row, static_cast<int>(cell & CELL_COLOUR), sheet_of(cell));
    }
  }
  if (GameState == INPUT_LOOP) {
    draw_tile(surface, block.column, block.height, block.lower, block.lower == 6 ? 2 : 0);
    draw_tile(surface, block.column, block.height + 1, block.upper, block.upper == 6 ? 2 : 0);
  }
  if (options & (OPT_TRANSPARENCY | OPT_TRANSLUCENCY)) {
    render_slots.draw_background_rect(surface, 91, 16, 100, 32);
  }
  draw_time(surface);
}

}  // namespace murel::testing
