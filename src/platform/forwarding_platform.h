// A platform that hands every call on to another one: the base of the
// recording and the playing-back layers, which each change a few calls and
// keep the rest as the real backend does them.
#pragma once

#include "platform/platform.h"

namespace murel {

// A virtual call added to Platform needs its forwarder here too, or it stops at this layer and
// never reaches the inner platform. Overrides in a layer see only calls made through the layer:
// the headless show_window posts its WM_ACTIVATE on itself, so a layer's post_message is not told
// of it.
class ForwardingPlatform : public Platform {
 public:
  // Only the address is kept and nothing here deletes it, so the inner platform must outlive this
  // object. It may itself be a forwarding layer.
  explicit ForwardingPlatform(Platform& inner) : inner_(&inner) {}

  // No copy stays here: a layer that needs the hooks must take its own before passing them on. The
  // headless backend reads frame counts and game state through them.
  void set_hooks(ProgramHooks hooks) override { inner_->set_hooks(hooks); }
  // The inner platform may replace the code, as the headless one does with 2 for a failed picture
  // or 3 for a wait that ran out.
  int exit_code(int code) override { return inner_->exit_code(code); }
  std::uint32_t clock_ms() override { return inner_->clock_ms(); }
  void sleep_ms(std::uint32_t ms) override { inner_->sleep_ms(ms); }
  std::uint32_t time_seconds() override { return inner_->time_seconds(); }
  bool register_class() override { return inner_->register_class(); }
  bool create_window(int x, int y, int width, int height) override {
    return inner_->create_window(x, y, width, height);
  }
  void show_window(bool show) override { inner_->show_window(show); }
  void destroy_window() override { inner_->destroy_window(); }
  void move_window(int x, int y) override { inner_->move_window(x, y); }
  Point client_to_screen(Point p) override { return inner_->client_to_screen(p); }
  void invalidate_desktop() override { inner_->invalidate_desktop(); }
  void post_message(const Message& m) override { inner_->post_message(m); }
  // Asking can move the inner platform on: a headless false uses up one frame turn of the script.
  // An override should therefore ask once per call, and look at m only after true.
  bool peek_message(Message& m) override { return inner_->peek_message(m); }
  // The second way messages come out, so a layer that watches or changes them has to cover this as
  // well as peek_message.
  bool take_waiting_message(Message& m) override { return inner_->take_waiting_message(m); }
  void idle() override { inner_->idle(); }
  void message_box(const std::string& title, const std::string& text, bool error_icon) override {
    inner_->message_box(title, text, error_icon);
  }
  void show_cursor() override { inner_->show_cursor(); }
  void set_cursor(Cursor c) override { inner_->set_cursor(c); }
  // Ask once per menu: the headless backend clears its scripted answer on return, so a second call
  // would give 0.
  std::uint32_t track_popup_menu(const std::vector<MenuItem>& items, Point screen_pos) override {
    return inner_->track_popup_menu(items, screen_pos);
  }
  bool capture_open(int& width, int& height, int& bits_per_pixel) override {
    return inner_->capture_open(width, height, bits_per_pixel);
  }
  void capture_read(std::uint8_t* pixels) override { inner_->capture_read(pixels); }
  void capture_close() override { inner_->capture_close(); }
  // Ownership passes straight through to the caller, and so does a null result when memory is
  // refused.
  std::unique_ptr<std::uint8_t[]> allocate(std::size_t size, Allocation what) override {
    return inner_->allocate(size, what);
  }
  std::uint32_t display_create() override { return inner_->display_create(); }
  std::uint32_t set_cooperative_level() override { return inner_->set_cooperative_level(); }
  std::uint32_t create_primary_surface() override { return inner_->create_primary_surface(); }
  std::uint32_t create_offscreen_surface(int width, int height) override {
    return inner_->create_offscreen_surface(width, height);
  }
  std::uint32_t get_surface_desc(SurfaceDesc& desc) override {
    return inner_->get_surface_desc(desc);
  }
  // The pixel pointer comes back by reference and belongs to the inner surface. Rows are a pitch
  // apart, not a width: 640 headless pixels of 4 bytes give (640 + 24) * 4 = 2656 bytes.
  std::uint32_t lock_surface(std::uint8_t*& pixels) override {
    return inner_->lock_surface(pixels);
  }
  std::uint32_t unlock_surface() override { return inner_->unlock_surface(); }
  std::uint32_t restore_primary() override { return inner_->restore_primary(); }
  std::uint32_t restore_offscreen() override { return inner_->restore_offscreen(); }
  void release_primary() override { inner_->release_primary(); }
  void release_offscreen() override { inner_->release_offscreen(); }
  void release_display() override { inner_->release_display(); }
  // This can move the inner clock: headless at 60 Hz goes from 0 to 16 ms, then to 33. A layer
  // that answers clock_ms itself must allow for that.
  void wait_vertical_blank() override { inner_->wait_vertical_blank(); }
  void frame_drawn(const DrawnArea& area) override { inner_->frame_drawn(area); }
  std::uint32_t blit_to_screen(int x, int y) override { return inner_->blit_to_screen(x, y); }
  bool store_open_read() override { return inner_->store_open_read(); }
  bool store_read(const std::string& name, std::uint32_t& value) override {
    return inner_->store_read(name, value);
  }
  bool store_create() override { return inner_->store_create(); }
  bool store_write(const std::string& name, std::uint32_t value) override {
    return inner_->store_write(name, value);
  }
  void store_keep_aside() override { inner_->store_keep_aside(); }
  bool store_close() override { return inner_->store_close(); }
  bool store_moved_on() override { return inner_->store_moved_on(); }
  bool replay_lock() override { return inner_->replay_lock(); }
  void replay_unlock() override { inner_->replay_unlock(); }
  std::vector<std::string> replay_names() override { return inner_->replay_names(); }
  bool replay_read(const std::string& name, std::string& text) override {
    return inner_->replay_read(name, text);
  }
  bool replay_write(const std::string& name, const std::string& text) override {
    return inner_->replay_write(name, text);
  }
  bool replay_remove(const std::string& name) override { return inner_->replay_remove(name); }
  bool fixed_seed(std::uint32_t& seed) override { return inner_->fixed_seed(seed); }
  bool fixed_words(std::string& words) override { return inner_->fixed_words(words); }
  // Hand on the same pointer, not a copy of the data, because the headless backend finds out which
  // sound it is from the address.
  void play_sound(const std::uint8_t* wave, std::size_t size) override {
    inner_->play_sound(wave, size);
  }
  void stop_sound() override { inner_->stop_sound(); }
  bool joystick_capture(int id) override { return inner_->joystick_capture(id); }
  void joystick_release(int id) override { inner_->joystick_release(id); }
  bool joystick_attached() override { return inner_->joystick_attached(); }
  const Resource* find_resource(int id) override { return inner_->find_resource(id); }
  const std::uint8_t* load_resource(const Resource* r) override { return inner_->load_resource(r); }

 protected:
  // Set once from a reference, so it starts non-null; protected so that an override can still
  // reach the real call.
  Platform* inner_;
};

}  // namespace murel
