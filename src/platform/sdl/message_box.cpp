#include "platform/sdl/message_box.h"

#include <algorithm>
#include <set>

#include "platform/sdl/box_model.h"
#include "platform/sdl/scaled_picture.h"
#include "platform/stop_request.h"

namespace murel::sdl {

namespace {

class BoxWindow {
 public:
  BoxWindow(const std::string& title, const std::string& text, bool error_icon, const BoxHost& host)
      : model_(title, text, error_icon),
        host_(host),
        pixels_(static_cast<std::size_t>(model_.width()) *
                static_cast<std::size_t>(model_.height())) {}
  ~BoxWindow() {
    if (window_ != nullptr) SDL_DestroyWindow(window_);
  }
  BoxWindow(const BoxWindow&) = delete;
  BoxWindow& operator=(const BoxWindow&) = delete;

  bool open();
  std::vector<SDL_Scancode> run();

 private:
  void draw();
  void handle(const SDL_Event& e);
  bool on_button(int x, int y) const {
    return model_.button().contains(x / host_.scale, y / host_.scale);
  }
  void end_program() {
    if (host_.close_requested) host_.close_requested();
    done_ = true;
  }

  BoxModel model_;
  const BoxHost& host_;
  std::vector<std::uint32_t> pixels_;
  SDL_Window* window_ = nullptr;
  Uint32 window_id_ = 0;
  bool pressed_ = false;
  bool done_ = false;
  std::set<SDL_Scancode> keys_;  // pressed here and not yet released
};

bool BoxWindow::open() {
  const int w = model_.width() * host_.scale, h = model_.height() * host_.scale;
  // Centred over the game window where it is shown, else over the
  // screen; kept inside the screen either way.
  const int display = host_.owner != nullptr ? SDL_GetWindowDisplayIndex(host_.owner) : 0;
  SDL_Rect screen{0, 0, 0, 0};
  if (SDL_GetDisplayBounds(display < 0 ? 0 : display, &screen) != 0) screen = {0, 0, w, h};
  SDL_Rect over = screen;
  if (host_.owner != nullptr) {
    SDL_GetWindowPosition(host_.owner, &over.x, &over.y);
    SDL_GetWindowSize(host_.owner, &over.w, &over.h);
  }
  int x = over.x + (over.w - w) / 2, y = over.y + (over.h - h) / 2;
  x = std::max(std::min(x, screen.x + screen.w - w), screen.x);
  y = std::max(std::min(y, screen.y + screen.h - h), screen.y);
  window_ = SDL_CreateWindow(model_.title().c_str(), x, y, w, h,
                             SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_HIDDEN);
  if (window_ == nullptr) return false;
  window_id_ = SDL_GetWindowID(window_);
  SDL_ShowWindow(window_);
  SDL_RaiseWindow(window_);
  SDL_SetWindowInputFocus(window_);
  draw();
  return true;
}

void BoxWindow::draw() {
  model_.draw(pixels_.data(), model_.width(), pressed_);
  show_picture(window_, pixels_, model_.width(), model_.height(), host_.scale);
}

void BoxWindow::handle(const SDL_Event& e) {
  switch (e.type) {
    case SDL_KEYDOWN:
      keys_.insert(e.key.keysym.scancode);
      // A held key that chose the box from the menu must not close it by
      // repeating.
      if (e.key.repeat) break;
      switch (e.key.keysym.scancode) {
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER:
        case SDL_SCANCODE_ESCAPE:
        case SDL_SCANCODE_SPACE: done_ = true; break;
        default: break;
      }
      break;
    case SDL_KEYUP: keys_.erase(e.key.keysym.scancode); break;
    case SDL_MOUSEBUTTONDOWN:
      if (e.button.windowID == window_id_ && e.button.button == SDL_BUTTON_LEFT &&
          on_button(e.button.x, e.button.y)) {
        pressed_ = true;
        draw();
      }
      break;
    case SDL_MOUSEBUTTONUP:
      if (e.button.button != SDL_BUTTON_LEFT || !pressed_) break;
      pressed_ = false;
      if (e.button.windowID == window_id_ && on_button(e.button.x, e.button.y)) {
        done_ = true;
      } else {
        draw();
      }
      break;
    case SDL_WINDOWEVENT:
      if (e.window.windowID == window_id_) {
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED) draw();
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) done_ = true;
      } else if (host_.owner != nullptr && e.window.windowID == SDL_GetWindowID(host_.owner)) {
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED && host_.repaint_owner) {
          host_.repaint_owner();
        } else if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
          end_program();
        }
      }
      break;
    case SDL_QUIT: end_program(); break;
    default: break;
  }
}

std::vector<SDL_Scancode> BoxWindow::run() {
  while (!done_) {
    if (stop_requested()) {
      end_program();
      break;
    }
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, 100) != 0) handle(e);
  }
  return {keys_.begin(), keys_.end()};
}

}  // namespace

BoxOutcome run_message_box(const std::string& title, const std::string& text, bool error_icon,
                           const BoxHost& host) {
  BoxOutcome outcome;
  {
    BoxWindow box(title, text, error_icon, host);
    if (!box.open()) return outcome;
    outcome.shown = true;
    outcome.keys = box.run();
  }
  // The box took the keyboard focus, and it was closed from the keyboard
  // or with the pointer over it; without a window manager its going
  // leaves the focus nowhere. Give it back to the game. (Asking whether
  // the game had the focus before would not do: a menu that just closed
  // may have given it back without SDL having heard of it yet.)
  if (host.owner != nullptr) SDL_SetWindowInputFocus(host.owner);
  return outcome;
}

}  // namespace murel::sdl
