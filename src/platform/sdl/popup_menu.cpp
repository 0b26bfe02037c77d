#include "platform/sdl/popup_menu.h"

#include <algorithm>
#include <set>

#include "platform/sdl/menu_model.h"
#include "platform/sdl/scaled_picture.h"
#include "platform/stop_request.h"

namespace murel::sdl {

namespace {

class MenuWindow {
 public:
  MenuWindow(const std::vector<MenuItem>& items, const MenuHost& host)
      : model_(items),
        host_(host),
        pixels_(static_cast<std::size_t>(model_.width()) *
                static_cast<std::size_t>(model_.height())) {}
  ~MenuWindow() {
    if (window_ == nullptr) return;
    if (grabbed_) ungrab_input(window_);
    SDL_DestroyWindow(window_);
  }
  MenuWindow(const MenuWindow&) = delete;
  MenuWindow& operator=(const MenuWindow&) = delete;

  bool open(Point at);
  MenuOutcome run();

 private:
  void draw();
  void handle(const SDL_Event& e);
  void key(const SDL_KeyboardEvent& k);
  // The item under the pointer, -1 when it is outside the menu; `inside`
  // tells the outside from a separator or the border.
  int item_under_pointer(Uint32 window_id, int x, int y, bool& inside) const;

  MenuModel model_;
  const MenuHost& host_;
  std::vector<std::uint32_t> pixels_;
  SDL_Window* window_ = nullptr;
  Uint32 window_id_ = 0;
  Point origin_;
  bool grabbed_ = false;
  std::set<SDL_Scancode> keys_;  // pressed here and not yet released
};

bool MenuWindow::open(Point at) {
  // Like any context menu, it opens to the left of or above the pointer
  // when it would not fit on the screen otherwise.
  SDL_Rect screen{0, 0, 0, 0};
  const int display = host_.owner != nullptr ? SDL_GetWindowDisplayIndex(host_.owner) : 0;
  if (SDL_GetDisplayBounds(display < 0 ? 0 : display, &screen) != 0) {
    screen = {0, 0, 1 << 15, 1 << 15};
  }
  const int w = model_.width() * host_.scale, h = model_.height() * host_.scale;
  int x = at.x, y = at.y;
  if (x + w > screen.x + screen.w) x = at.x - w;
  if (y + h > screen.y + screen.h) y = at.y - h;
  x = std::max(x, screen.x);
  y = std::max(y, screen.y);
  origin_ = {x, y};

  window_ = SDL_CreateWindow(
      "murel menu", x, y, w, h,
      SDL_WINDOW_POPUP_MENU | SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_HIDDEN);
  if (window_ == nullptr) return false;
  window_id_ = SDL_GetWindowID(window_);
  SDL_ShowWindow(window_);
  draw();
  grabbed_ = grab_input(window_);
  return true;
}

void MenuWindow::draw() {
  model_.draw(pixels_.data(), model_.width());
  show_picture(window_, pixels_, model_.width(), model_.height(), host_.scale);
}

int MenuWindow::item_under_pointer(Uint32 window_id, int x, int y, bool& inside) const {
  int px = 0, py = 0;
  if (host_.x11 != nullptr && host_.x11->pointer(px, py)) {
    // The screen position is exact wherever the pointer is; SDL's own
    // coordinates stop at the edges of the window an event belongs to.
    px -= origin_.x;
    py -= origin_.y;
  } else if (window_id == window_id_) {
    px = x;
    py = y;
  } else {
    inside = false;
    return -1;
  }
  if (px < 0 || py < 0) {
    inside = false;
    return -1;
  }
  px /= host_.scale;
  py /= host_.scale;
  inside = px >= 0 && py >= 0 && px < model_.width() && py < model_.height();
  return inside ? model_.item_at(px, py) : -1;
}

void MenuWindow::key(const SDL_KeyboardEvent& k) {
  keys_.insert(k.keysym.scancode);
  switch (k.keysym.scancode) {
    case SDL_SCANCODE_UP: model_.up(); return;
    case SDL_SCANCODE_DOWN: model_.down(); return;
    case SDL_SCANCODE_HOME:
    case SDL_SCANCODE_PAGEUP: model_.first(); return;
    case SDL_SCANCODE_END:
    case SDL_SCANCODE_PAGEDOWN: model_.last(); return;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: model_.enter(); return;
    case SDL_SCANCODE_ESCAPE:
      // A held Esc that opened the menu must not close it by repeating.
      if (!k.repeat) model_.dismiss();
      return;
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT:
    case SDL_SCANCODE_F10: model_.dismiss(); return;
    default: break;
  }
  const SDL_Keycode c = k.keysym.sym;
  if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) model_.mnemonic(static_cast<char>(c));
}

void MenuWindow::handle(const SDL_Event& e) {
  bool inside = false;
  switch (e.type) {
    case SDL_MOUSEMOTION:
      model_.hover(item_under_pointer(e.motion.windowID, e.motion.x, e.motion.y, inside));
      break;
    case SDL_MOUSEBUTTONDOWN: {
      const int item = item_under_pointer(e.button.windowID, e.button.x, e.button.y, inside);
      if (!inside) {
        model_.dismiss();
      } else {
        model_.hover(item);
      }
      break;
    }
    case SDL_MOUSEBUTTONUP: {
      // Only the left button chooses; the right button's release after
      // the press that opened the menu does nothing.
      const int item = item_under_pointer(e.button.windowID, e.button.x, e.button.y, inside);
      if (inside && e.button.button == SDL_BUTTON_LEFT) model_.release(item);
      // The grab taken while the button that opened the menu was down
      // ends with that button's release; take it again.
      if (!model_.done()) grabbed_ = grab_input(window_);
      break;
    }
    case SDL_KEYDOWN: key(e.key); break;
    case SDL_KEYUP: keys_.erase(e.key.keysym.scancode); break;
    case SDL_WINDOWEVENT:
      // SDL lets go of every grab when the focus moves, as it does when the
      // menu takes it; take ours again.
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED ||
          e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        grabbed_ = grab_input(window_);
      }
      if (e.window.windowID == window_id_) {
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED) draw();
      } else if (host_.owner != nullptr && e.window.windowID == SDL_GetWindowID(host_.owner)) {
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED && host_.repaint_owner) {
          host_.repaint_owner();
        } else if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
          if (host_.close_requested) host_.close_requested();
          model_.dismiss();
        }
      }
      break;
    case SDL_QUIT:
      if (host_.close_requested) host_.close_requested();
      model_.dismiss();
      break;
    default: break;
  }
}

MenuOutcome MenuWindow::run() {
  while (!model_.done()) {
    if (stop_requested()) {
      if (host_.close_requested) host_.close_requested();
      model_.dismiss();
      break;
    }
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, 100) == 0) continue;
    const int highlight = model_.highlight();
    handle(e);
    if (!model_.done() && model_.highlight() != highlight) draw();
  }
  return {model_.chosen(), std::vector<SDL_Scancode>(keys_.begin(), keys_.end())};
}

}  // namespace

MenuOutcome run_popup_menu(const std::vector<MenuItem>& items, Point at, const MenuHost& host) {
  const bool owner_focused =
      host.owner != nullptr && (SDL_GetWindowFlags(host.owner) & SDL_WINDOW_INPUT_FOCUS) != 0;
  MenuOutcome outcome;
  {
    MenuWindow menu(items, host);
    if (!menu.open(at)) return outcome;
    outcome = menu.run();
  }
  // Without a window manager the menu took the keyboard focus, and its
  // going leaves the focus nowhere; give it back to the window it came from.
  if (owner_focused) SDL_SetWindowInputFocus(host.owner);
  return outcome;
}

}  // namespace murel::sdl
