// A Platform that records what the program asks of it and answers from
// fields a test sets: a settings store with injectable faults, a clock
// the test moves, joysticks that are there or not, a popup menu that
// returns a chosen id. Install it with ScopedPlatform for one test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/game.h"
#include "input/input.h"
#include "main/main.h"
#include "platform/platform.h"
#include "sound/sound.h"

namespace murel::testing {

class FakePlatform : public Platform {
 public:
  // ---- What the test sets
  std::uint32_t now_ms = 0;
  std::uint32_t now_seconds = 0;
  Point client_origin{0, 0};  // client_to_screen adds this

  bool store_present = true;  // false: opening for reading fails
  bool store_create_fails = false;
  std::map<std::string, std::uint32_t> store;
  std::set<std::string> unreadable;  // reads of these names fail
  std::string failing_write;         // the write of this name fails

  bool joystick_present[2] = {false, false};
  std::uint32_t menu_choice = 0;  // what track_popup_menu returns
  bool capture_ok = false;        // the desktop can be photographed (640 x 480, 32 bits)

  // ---- What the program did
  std::vector<std::string> store_reads;
  std::vector<std::string> store_writes;  // in order, the failed one included
  int store_opens = 0;                    // successful opens and creates
  int store_closes = 0;
  int store_asides = 0;
  bool store_close_fails = false;
  std::vector<Message> posted;
  std::deque<Message> queue;  // waiting for the loop: what the test puts there and what is posted
  int capture_reads = 0;
  std::vector<Cursor> cursors;
  std::vector<Point> window_moves;
  int window_destroys = 0;
  std::vector<std::vector<MenuItem>> menus;
  std::vector<Point> menu_positions;
  std::vector<int> joystick_captures;  // ids tried
  std::vector<int> joystick_releases;
  std::vector<int> sounds_played;  // resource ids, via the fake waves

  // Posted WM_COMMAND ids, in order.
  std::vector<std::uint32_t> posted_commands() const {
    std::vector<std::uint32_t> ids;
    for (const Message& m : posted) {
      if (m.id == WM_COMMAND) ids.push_back(m.wparam);
    }
    return ids;
  }

  void set_hooks(ProgramHooks) override {}

  std::uint32_t clock_ms() override { return now_ms; }
  void sleep_ms(std::uint32_t ms) override { now_ms += ms; }
  std::uint32_t time_seconds() override { return now_seconds; }

  bool register_class() override { return true; }
  bool create_window(int, int, int, int) override { return true; }
  void show_window(bool) override {}
  void destroy_window() override { ++window_destroys; }
  void move_window(int x, int y) override { window_moves.push_back({x, y}); }
  Point client_to_screen(Point p) override {
    return {p.x + client_origin.x, p.y + client_origin.y};
  }
  void invalidate_desktop() override {}

  void post_message(const Message& m) override {
    posted.push_back(m);
    queue.push_back(m);
  }
  bool peek_message(Message& m) override { return take_waiting_message(m); }
  bool take_waiting_message(Message& m) override {
    if (queue.empty()) return false;
    m = queue.front();
    queue.pop_front();
    return true;
  }
  void idle() override {}

  void message_box(const std::string&, const std::string&, bool) override {}
  void show_cursor() override {}
  void set_cursor(Cursor c) override { cursors.push_back(c); }
  std::uint32_t track_popup_menu(const std::vector<MenuItem>& items, Point screen_pos) override {
    menus.push_back(items);
    menu_positions.push_back(screen_pos);
    return menu_choice;
  }

  bool capture_open(int& width, int& height, int& bits) override {
    if (!capture_ok) return false;
    width = 640;
    height = 480;
    bits = 32;
    return true;
  }
  void capture_read(std::uint8_t*) override { ++capture_reads; }
  void capture_close() override {}

  std::unique_ptr<std::uint8_t[]> allocate(std::size_t size, Allocation) override {
    return std::make_unique<std::uint8_t[]>(size);
  }

  std::uint32_t display_create() override { return RESULT_OK; }
  std::uint32_t set_cooperative_level() override { return RESULT_OK; }
  std::uint32_t create_primary_surface() override { return RESULT_OK; }
  std::uint32_t create_offscreen_surface(int, int) override { return RESULT_OK; }
  std::uint32_t get_surface_desc(SurfaceDesc&) override { return RESULT_FAIL; }
  std::uint32_t lock_surface(std::uint8_t*&) override { return RESULT_FAIL; }
  std::uint32_t unlock_surface() override { return RESULT_OK; }
  std::uint32_t restore_primary() override { return RESULT_OK; }
  std::uint32_t restore_offscreen() override { return RESULT_OK; }
  void release_primary() override {}
  void release_offscreen() override {}
  void release_display() override {}
  void wait_vertical_blank() override {}
  std::uint32_t blit_to_screen(int, int) override { return RESULT_OK; }

  bool store_open_read() override {
    if (!store_present) return false;
    ++store_opens;
    return true;
  }
  bool store_read(const std::string& name, std::uint32_t& value) override {
    store_reads.push_back(name);
    if (unreadable.count(name) != 0) return false;
    auto it = store.find(name);
    if (it == store.end()) return false;
    value = it->second;
    return true;
  }
  bool store_create() override {
    if (store_create_fails) return false;
    store_present = true;
    ++store_opens;
    return true;
  }
  bool store_write(const std::string& name, std::uint32_t value) override {
    store_writes.push_back(name);
    if (name == failing_write) return false;
    store[name] = value;
    return true;
  }
  void store_keep_aside() override { ++store_asides; }
  bool store_close() override {
    ++store_closes;
    return !store_close_fails;
  }

  void play_sound(const std::uint8_t* wave, std::size_t) override {
    for (const Resource& r : waves_) {
      if (r.data == wave) sounds_played.push_back(r.id);
    }
  }
  void stop_sound() override {}

  bool joystick_capture(int id) override {
    joystick_captures.push_back(id);
    return id >= 0 && id < 2 && joystick_present[id];
  }
  void joystick_release(int id) override { joystick_releases.push_back(id); }
  bool joystick_attached() override { return joystick_present[0] || joystick_present[1]; }

  // Three distinct one-byte "waves" stand for the sounds 300 to 302, so
  // a played sound can be told by its data.
  const Resource* find_resource(int id) override {
    for (const Resource& r : waves_) {
      if (r.id == id) return &r;
    }
    return nullptr;
  }
  const std::uint8_t* load_resource(const Resource* r) override {
    return r != nullptr ? r->data : nullptr;
  }

 private:
  std::uint8_t wave_bytes_[3] = {1, 2, 3};
  Resource waves_[3] = {
      {300, &wave_bytes_[0], 1}, {301, &wave_bytes_[1], 1}, {302, &wave_bytes_[2], 1}};
};

// Makes `fake` the backend for the lifetime of this object.
class ScopedPlatform {
 public:
  explicit ScopedPlatform(Platform* fake) : previous_(g_platform) { g_platform = fake; }
  ~ScopedPlatform() { g_platform = previous_; }
  ScopedPlatform(const ScopedPlatform&) = delete;
  ScopedPlatform& operator=(const ScopedPlatform&) = delete;

 private:
  Platform* previous_;
};

// A test of the game core or the input handlers: a fresh fake backend
// with the sounds loaded, every module's variables at the values a run
// starts with, the table as a first run leaves it, and no repaint pending.
class CoreTest : public ::testing::Test {
 protected:
  CoreTest() : scoped_(&fake) {
    reset_program_state();
    reset_scores();  // the table a first run starts with
    RedrawFlag = 0;
    EXPECT_TRUE(load_sounds());
  }
  ~CoreTest() override { free_sounds(); }

  FakePlatform fake;

 private:
  ScopedPlatform scoped_;
};

}  // namespace murel::testing
