// Playing a replay back: a layer over the run's backend that hands the
// program the recorded messages at their frames instead of the player's,
// answers the popup menu as it was answered, paces the frames by the
// recorded rate and saves nothing. The viewer's own keys only steer the
// replay: Esc or Q ends it, Space pauses it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "base/keys.h"
#include "dd/dd.h"
#include "game/game.h"
#include "platform/forwarding_platform.h"
#include "replay/replay.h"
#include "sprite/sprite.h"
#include "windoze/windoze.h"

namespace murel {

namespace {

// The name as the table on the screen shows it ("alice 2" for ALICE 2).
std::string printable_name(const char* name) {
  std::string out;
  for (std::size_t i = 0; i < NAME_SIZE && name[i] != 0; ++i) {
    out += drawn_char(static_cast<unsigned char>(name[i]));
  }
  return out.empty() ? std::string("(no name)") : out;
}

class Player;
Player* g_player = nullptr;

class Player final : public ForwardingPlatform {
 public:
  explicit Player(Platform& inner) : ForwardingPlatform(inner) { g_player = this; }
  ~Player() override {
    if (g_player == this) g_player = nullptr;
  }

  Replay replay;
  bool loaded = false;

  void begin() {
    start_frame_ = frames();
    next_ = 0;
    started_ = true;
    start_from_snapshot(replay.start);
  }

  void set_hooks(ProgramHooks hooks) override {
    frames_ = hooks.frames_stepped;
    // A headless script that ends before the replay does lets it finish.
    hooks.keep_running = [this] { return started_ && !finished_ && !paused_; };
    inner_->set_hooks(std::move(hooks));
  }

  int exit_code(int code) override {
    const int c = inner_->exit_code(code);
    return c == 0 && differed_ ? 4 : c;
  }

  bool peek_message(Message& m) override {
    if (!started_ || !window_exists) return inner_->peek_message(m);
    for (;;) {
      if (close_requested_) {
        close_requested_ = false;
        m = {WM_CLOSE, 0, 0};
        return true;
      }
      if (!finished_ && !paused_) {
        if (recorded(m, false)) return true;
        if (frame() >= replay.end_frame) finish();
      }
      if (!inner_->peek_message(m)) {
        if (!window_active && !paused_ && !finished_ && !recorded_left_now()) {
          // Inactive with nothing recorded left to wake it: the frames the
          // recording goes on with can never come.
          finish();
        }
        if (paused_ || close_requested_) {
          // No frame while paused: the turn passes with a message nobody
          // handles, after waiting for the viewer where there is one.
          if (paused_) inner_->idle();
          m = {};
          return true;
        }
        return false;
      }
      if (m.from_program || m.id == WM_QUIT || !viewer(m)) return true;
    }
  }

  void frame_drawn(const DrawnArea& area) override {
    if (!label_shown_) {
      inner_->frame_drawn(area);
      return;
    }
    // The program drew while the replay is paused (the window moved, or
    // was uncovered): what it drew under the label is what resuming must
    // give back, and the label goes over it again.
    std::uint8_t* pixels = nullptr;
    if (inner_->lock_surface(pixels) == RESULT_OK) {
      if (area.whole) {
        keep_under(pixels, {0, 0, SCREEN_WIDTH, SCREEN_HEIGHT});
      } else {
        for (int i = 0; i < area.count; ++i) keep_under(pixels, area.rects[i]);
      }
      draw_text(pixels, LABEL_X, LABEL_Y, LABEL);
      inner_->unlock_surface();
    }
    DrawnArea with_label = area;
    add_label(with_label);
    inner_->frame_drawn(with_label);
  }

  bool take_waiting_message(Message& m) override {
    if (!started_ || !window_exists) return inner_->take_waiting_message(m);
    if (!finished_ && recorded(m, true)) return true;
    while (inner_->take_waiting_message(m)) {
      if (m.from_program || m.id == WM_QUIT || !viewer(m)) return true;
    }
    return false;
  }

  std::uint32_t track_popup_menu(const std::vector<MenuItem>& items, Point at) override {
    if (!started_) return inner_->track_popup_menu(items, at);
    if (next_ < replay.events.size() && replay.events[next_].kind == ReplayEvent::popup) {
      return replay.events[next_++].id;
    }
    return 0;
  }

  void message_box(const std::string& title, const std::string& text, bool error) override {
    // The About and Help boxes were the player's; errors are the viewer's.
    if (started_ && !error) return;
    inner_->message_box(title, text, error);
  }

  // Nothing of a replay is kept.
  bool store_create() override { return false; }
  bool store_write(const std::string&, std::uint32_t) override { return false; }
  bool replay_write(const std::string&, const std::string&) override { return false; }
  bool replay_remove(const std::string&) override { return false; }

  // The recorded joystick messages play; the viewer's joystick stays free.
  bool joystick_capture(int) override { return false; }
  void joystick_release(int) override {}
  bool joystick_attached() override { return false; }

  // Paced by the recorded rate, whatever the screen's.
  void wait_vertical_blank() override {
    if (!started_) {
      inner_->wait_vertical_blank();
      return;
    }
    const std::uint64_t rate = static_cast<std::uint64_t>(replay.start.fps);
    const std::uint32_t now = inner_->clock_ms();
    if (!paced_) {
      paced_ = true;
      pace_origin_ = now;
    }
    const std::uint64_t since = static_cast<std::uint32_t>(now - pace_origin_);
    const std::uint64_t k = (since + 1) * rate / 1000 + 1;
    const std::uint64_t target = k * 1000 / rate;
    if (target > since) inner_->sleep_ms(static_cast<std::uint32_t>(target - since));
  }

 private:
  std::uint32_t frames() const { return frames_ ? frames_() : 0; }
  std::uint32_t frame() const { return frames() - start_frame_; }

  // The next recorded message due now, if any. A capture emptying the
  // queue (`taken`) gets only what was waiting then.
  bool recorded(Message& m, bool taken) {
    while (next_ < replay.events.size()) {
      const ReplayEvent& e = replay.events[next_];
      if (e.frame > frame()) return false;
      if (e.kind == ReplayEvent::popup) {
        ++next_;  // its menu did not open this time
        continue;
      }
      if (e.kind == ReplayEvent::posted) {
        // A message the program posted itself reached the game here; the
        // program has posted it again by now.
        ++next_;
        if (program_message(m)) return true;
        continue;
      }
      if (taken && e.kind != ReplayEvent::taken) return false;
      ++next_;
      m = {e.id, e.wparam, e.lparam};
      return true;
    }
    return false;
  }

  bool recorded_left_now() const {
    return next_ < replay.events.size() && replay.events[next_].frame <= frame();
  }

  bool program_message(Message& m) {
    while (inner_->take_waiting_message(m)) {
      if (m.from_program || m.id == WM_QUIT || !viewer(m)) return true;
    }
    return false;
  }

  // The viewer's own input: true when it was used up here.
  bool viewer(const Message& m) {
    if (m.id == WM_CLOSE) return false;  // the window's close button ends it
    // Where the window system put the viewer's window: its background
    // follows it.
    if (m.id == WM_MOVE) return false;
    if (m.id == WM_KEYDOWN && (m.wparam == VK_ESCAPE || m.wparam == VK_Q)) {
      close_requested_ = true;
    } else if (m.id == WM_KEYDOWN && m.wparam == VK_SPACE && !finished_) {
      paused_ = !paused_;
      if (paused_) {
        show_label();
      } else {
        hide_label();
      }
      std::fprintf(stderr, "murel: replay %s at frame %u of %u\n", paused_ ? "paused" : "resumed",
                   frame(), replay.end_frame);
    }
    return true;
  }

  void finish() {
    finished_ = true;
    PlayerRecord want = replay.record;
    PlayerRecord got = current_record;
    std::string text;
    bool same = GameState == replay.end_state;
    for (int k = 0; k < 7; ++k) {
      same = same && record_stat(got, k) == record_stat(want, k);
    }
    if (same) {
      text = "The replay of " + printable_name(want.name) +
             "'s game ended as it was recorded: " + std::to_string(want.score) + " points, " +
             std::to_string(want.cells) + " cells removed.";
    } else {
      differed_ = true;
      text = "The replayed game differs from its record: " + differences(got, want) +
             ". The build that recorded it plays by rules this one does not.";
    }
    std::fprintf(stderr, "murel: %s\n", text.c_str());
    inner_->message_box("murel", text, !same);
  }

  // What the replayed game reached against its record, only where the two
  // part: "120 points (recorded 130), state 0 (recorded 11)".
  std::string differences(PlayerRecord& got, PlayerRecord& want) const {
    static const char* const what[7] = {"points",       "cells removed",     "blocks",
                                        "clusters",     "the longest chain", "the largest cluster",
                                        "frames played"};
    std::string out;
    auto add = [&out](const std::string& item) { out += (out.empty() ? "" : ", ") + item; };
    for (int k = 0; k < 7; ++k) {
      const std::uint32_t g = record_stat(got, k), w = record_stat(want, k);
      if (g == w) continue;
      const std::string label = what[k];
      if (label.rfind("the ", 0) == 0) {
        add(label + " " + std::to_string(g) + " (recorded " + std::to_string(w) + ")");
      } else {
        add(std::to_string(g) + " " + label + " (recorded " + std::to_string(w) + ")");
      }
    }
    if (GameState != replay.end_state) {
      auto state = [](std::int32_t s) {
        const std::string name = state_name(s);
        return name.empty() ? std::to_string(s) : name;
      };
      add("the state " + state(GameState) + " (recorded " + state(replay.end_state) + ")");
    }
    return out;
  }

  // ---- "paused" over the view while Space holds the replay. The label is
  // drawn into the program's surface (so a repaint of the window keeps it)
  // and the pixels it covers are kept, so that resuming hands the surface
  // back exactly as the recording drew it.
  static constexpr const char* LABEL = "paused";
  static constexpr int LABEL_WIDTH = 6 * 14, LABEL_HEIGHT = 20;
  static constexpr int LABEL_X = (SCREEN_WIDTH - LABEL_WIDTH) / 2, LABEL_Y = 230;

  int label_bytes_per_pixel() const { return std::clamp<int>(bytes_per_pixel, 2, 4); }

  // Copies the part of `rect` that lies under the label from the surface
  // (or, `back`, the other way).
  void copy_under(std::uint8_t* pixels, DrawnArea::Rect rect, bool back) {
    const int bpp = label_bytes_per_pixel();
    const int x0 = std::max(rect.x, LABEL_X),
              x1 = std::min(rect.x + rect.width, LABEL_X + LABEL_WIDTH);
    const int y0 = std::max(rect.y, LABEL_Y),
              y1 = std::min(rect.y + rect.height, LABEL_Y + LABEL_HEIGHT);
    if (x0 >= x1 || y0 >= y1) return;
    for (int y = y0; y < y1; ++y) {
      std::uint8_t* on_surface = pixels + static_cast<std::ptrdiff_t>(y) * surface_pitch + x0 * bpp;
      std::uint8_t* kept =
          under_.data() +
          (static_cast<std::size_t>(y - LABEL_Y) * LABEL_WIDTH + (x0 - LABEL_X)) * bpp;
      const std::size_t n = static_cast<std::size_t>(x1 - x0) * bpp;
      if (back) {
        std::memcpy(on_surface, kept, n);
      } else {
        std::memcpy(kept, on_surface, n);
      }
    }
  }
  void keep_under(std::uint8_t* pixels, DrawnArea::Rect rect) { copy_under(pixels, rect, false); }

  static void add_label(DrawnArea& area) {
    if (area.whole) return;
    if (area.count == DrawnArea::kMaxRects) {
      area.whole = true;
      return;
    }
    area.rects[area.count++] = {LABEL_X, LABEL_Y, LABEL_WIDTH, LABEL_HEIGHT};
  }

  // Puts the surface on the screen again with only the label's place drawn.
  void present_label() {
    DrawnArea area;
    add_label(area);
    inner_->frame_drawn(area);
    const Point corner = inner_->client_to_screen({0, 0});
    inner_->blit_to_screen(corner.x, corner.y);
  }

  void show_label() {
    std::uint8_t* pixels = nullptr;
    if (!display_ready || label_shown_ || inner_->lock_surface(pixels) != RESULT_OK) return;
    under_.assign(static_cast<std::size_t>(LABEL_WIDTH) * LABEL_HEIGHT * label_bytes_per_pixel(),
                  0);
    keep_under(pixels, {LABEL_X, LABEL_Y, LABEL_WIDTH, LABEL_HEIGHT});
    draw_text(pixels, LABEL_X, LABEL_Y, LABEL);
    inner_->unlock_surface();
    label_shown_ = true;
    present_label();
  }

  void hide_label() {
    if (!label_shown_) return;
    label_shown_ = false;
    // A surface restored meanwhile was drawn again whole, label included,
    // and what it covered kept; a surface that is gone has nothing to give
    // back.
    std::uint8_t* pixels = nullptr;
    if (!display_ready || inner_->lock_surface(pixels) != RESULT_OK) return;
    copy_under(pixels, {LABEL_X, LABEL_Y, LABEL_WIDTH, LABEL_HEIGHT}, true);
    inner_->unlock_surface();
    present_label();
  }

  bool label_shown_ = false;
  std::vector<std::uint8_t> under_;  // the label's place as the program drew it

  std::function<std::uint32_t()> frames_;
  std::uint32_t start_frame_ = 0;
  std::size_t next_ = 0;
  bool started_ = false;
  bool finished_ = false;
  bool differed_ = false;
  bool paused_ = false;
  bool close_requested_ = false;
  bool paced_ = false;
  std::uint32_t pace_origin_ = 0;
};

bool find_entry_replay(int entry, const std::string& store, Replay& out, std::string& error) {
  const PlayerRecord& want = high_scores[entry - 1];
  const std::string who = "table entry " + std::to_string(entry);
  if (want.score == 0 && want.name[0] == 0) {
    error = who + " is empty in " + store + ": there is no game to replay";
    return false;
  }
  // Found by the record in the file's header, as a save finds it: a copy
  // under another name is the entry's replay too.
  std::string damaged;
  for (const std::string& name : g_platform->replay_names()) {
    std::string text;
    PlayerRecord record;
    if (!g_platform->replay_read(name, text) || !parse_replay_record(text, record) ||
        !same_record(record, want)) {
      continue;
    }
    std::string why;
    if (parse_replay(text, out, why)) return true;
    damaged = "its replay " + name + " cannot be played: " + why;
  }
  error = who + " (" + printable_name(want.name) + ", " + std::to_string(want.score) + " points) " +
          (damaged.empty() ? "has no replay (only games played since replays are kept have one, "
                             "and an entry edited since has lost its own)"
                           : damaged);
  return false;
}

}  // namespace

std::unique_ptr<Platform> make_replay_player(Platform& inner) {
  return std::make_unique<Player>(inner);
}

Result load_replay(const ReplayOptions& cmd, const std::string& store) {
  if (g_player == nullptr) return false;
  std::string error;
  Replay replay;
  bool ok = false;
  if (cmd.replay_entry > 0) {
    ok = find_entry_replay(cmd.replay_entry, store, replay, error);
  } else {
    ok = static_cast<bool>(parse_replay(cmd.replay_text, replay, error));
    if (!ok) error = cmd.replay_file + ": " + error;
  }
  if (!ok) {
    // Said on standard error, and in a box for a replay started from the
    // desktop rather than from a terminal.
    std::fprintf(stderr, "murel: %s\n", error.c_str());
    g_player->message_box("murel", "No replay to show: " + error, true);
    return false;
  }
  g_player->replay = std::move(replay);
  g_player->loaded = true;
  return true;
}

void begin_replay(bool viewer) {
  if (g_player == nullptr || !g_player->loaded) return;
  const Replay& r = g_player->replay;
  std::fprintf(stderr,
               "murel: replaying %s's game of %u points (%u frames at %d frames a second)%s\n",
               printable_name(r.record.name).c_str(), r.record.score, r.end_frame, r.start.fps,
               viewer ? "; Esc or Q ends it, Space pauses it" : "");
  g_player->begin();
}

bool replay_running() { return g_player != nullptr; }

std::uint32_t replay_frames() {
  return g_player != nullptr && g_player->loaded ? g_player->replay.end_frame : 0;
}

}  // namespace murel
