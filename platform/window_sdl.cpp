// The window on a real display, through SDL2. The program's pixels go to a
// streaming texture that SDL scales to the window; "display modes" are recorded
// and shown on the desktop's own mode, never switched for real. What changed is
// copied to the texture and shown at most once a display frame.
#include <SDL.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/window_backend.h"
#include "platform/window_x11.h"

namespace {

// Set while a system message box is up: a process forked then is its helper.
volatile bool g_in_message_box = false;

}  // namespace

namespace host {
namespace {

int vk_of(SDL_Keycode key) {
  if (key >= SDLK_a && key <= SDLK_z) return 'A' + (key - SDLK_a);
  if (key >= SDLK_0 && key <= SDLK_9) return '0' + (key - SDLK_0);
  if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return 0x61 + (key - SDLK_KP_1);
  if (key >= SDLK_F1 && key <= SDLK_F12) return kVkF1 + (key - SDLK_F1);
  switch (key) {
    case SDLK_KP_0: return 0x60;
    case SDLK_BACKSPACE: return kVkBack;
    case SDLK_TAB: return kVkTab;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return kVkReturn;
    case SDLK_ESCAPE: return kVkEscape;
    case SDLK_SPACE: return kVkSpace;
    case SDLK_PAGEUP: return kVkPrior;
    case SDLK_PAGEDOWN: return kVkNext;
    case SDLK_END: return kVkEnd;
    case SDLK_HOME: return kVkHome;
    case SDLK_LEFT: return kVkLeft;
    case SDLK_UP: return kVkUp;
    case SDLK_RIGHT: return kVkRight;
    case SDLK_DOWN: return kVkDown;
    case SDLK_INSERT: return kVkInsert;
    case SDLK_DELETE: return kVkDelete;
    case SDLK_KP_PLUS: return kVkAdd;
    case SDLK_CAPSLOCK: return kVkCapital;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return kVkShift;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return kVkControl;
    case SDLK_LALT:
    case SDLK_RALT: return kVkMenu;
    case SDLK_MINUS: return 0xBD;
    case SDLK_COMMA: return 0xBC;
    case SDLK_PERIOD: return 0xBE;
    case SDLK_SLASH: return 0xBF;
    case SDLK_QUOTE: return 0xDE;
    default: return 0;
  }
}

// Decodes UTF-8 text input into the bytes the program understands (Latin-1).
// The display typed the text under the keyboard's own Caps Lock; where the
// program's Caps Lock differs (it switched it itself, and cannot switch the
// keyboard's), `swap_case` turns the letters as the program's state would.
void text_to_chars(const char* text, bool swap_case, std::deque<Message>& queue) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    char32_t cp = *p;
    int extra = 0;
    if (cp >= 0xF0) {
      cp &= 0x07;
      extra = 3;
    } else if (cp >= 0xE0) {
      cp &= 0x0F;
      extra = 2;
    } else if (cp >= 0xC0) {
      cp &= 0x1F;
      extra = 1;
    }
    ++p;
    for (int i = 0; i < extra && (*p & 0xC0) == 0x80; ++i, ++p) cp = (cp << 6) | (*p & 0x3F);
    if (cp < 0x100) {
      if (swap_case && ((cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z'))) cp ^= 0x20;
      Message m {MsgType::Char};
      m.ch = static_cast<int>(cp);
      queue.push_back(m);
    }
  }
}

class SdlBackend final : public WindowBackendImpl {
 public:
  ~SdlBackend() override {
    destroy();
    if (audio_) SDL_CloseAudioDevice(audio_);
    if (inited_) SDL_Quit();
  }

  bool create(const std::string& title, int w, int h) override {
    if (!init()) return false;
    // Hidden until it is placed: the OpenGL renderer may replace the window it is
    // given, and a window seen before its final place takes clicks meant for it.
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, SDL_WINDOW_HIDDEN);
    if (!window_) return false;
    // The instrument's computer draws everything in software and only copies one
    // 640x480 picture a frame: SDL's software renderer does that with the least
    // work, where OpenGL on such a machine is Mesa's software rasteriser doing
    // more of it. The software renderer's window surface goes to the display as it
    // is (shared memory on X11), not through yet another OpenGL texture.
    // SDL_RENDER_DRIVER and SDL_FRAMEBUFFER_ACCELERATION in the environment choose
    // otherwise.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!renderer_) {
      // A video driver without a plain window surface of its own (Wayland's):
      // whatever SDL makes there.
      debug_printf("window - no software renderer here (%s); SDL chooses one", SDL_GetError());
      SDL_ResetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
      SDL_ResetHint(SDL_HINT_RENDER_DRIVER);
      renderer_ = SDL_CreateRenderer(window_, -1, 0);
    }
    if (!renderer_) {
      destroy();
      return false;
    }
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer_, &info) == 0) {
      debug_printf("window - the %s renderer draws the window", info.name);
      software_ = std::strcmp(info.name, "software") == 0;
    }
    whole_next_ = true;
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    mode_ = desktop_mode();
    outer_ = {0, 0, w, h};
    SDL_RenderSetLogicalSize(renderer_, w, h);
    SDL_StartTextInput();
    x11_ = x11::connection_of(window_);
    SDL_DisplayMode dm;
    const int refresh = SDL_GetDesktopDisplayMode(0, &dm) == 0 ? dm.refresh_rate : 0;
    frame_us_ = 1'000'000 / (refresh >= 24 && refresh <= 240 ? refresh : 60);
    dirty_ = true;
    return true;
  }

  void destroy() override {
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    x11_ = {};
    pixels_ = nullptr;
  }

  void poll(std::deque<Message>& queue) override {
    // Reading the display's connection costs several system calls. The pass that
    // follows a wait which found the connection quiet skips it; input that came
    // meanwhile ends the next wait at once.
    const bool quiet =
        x11_ && quiet_since_us_ != 0 && micros() - quiet_since_us_ < kQuietForUs && !x11::events_queued(x11_);
    if (!quiet) {
      SDL_PumpEvents();
      quiet_since_us_ = 0;
    }
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) translate(e, queue);
  }

  // Only notes what changed: a live screen changes its trace many times a frame,
  // and the copy to the texture waits for the frame.
  void show(const Surface& pixels, const Rect& changed) override {
    pixels_ = &pixels;
    changed_ = unite(changed_, changed);
    dirty_ = true;
  }

  void flush() override {
    if (!dirty_ || !renderer_ || !pixels_) return;
    const std::uint64_t now = micros();
    if (presented_ && now - last_present_us_ < frame_us_) return;
    const Rect part = intersect(changed_, pixels_->bounds());
    upload();
    dirty_ = false;  // a texture that cannot be made is not asked for again every pass
    if (!texture_) return;
    presented_ = true;
    last_present_us_ = now;
    // The software renderer draws into the window's own surface, which keeps
    // what it showed: unscaled, only what changed is copied and sent to the
    // display (a live screen changes its trace strip, not the screen).
    if (software_ && !whole_next_ && framed_ && tex_w_ == outer_.width() && tex_h_ == outer_.height()) {
      if (part.empty()) return;
      const SDL_Rect r {part.left, part.top, part.width(), part.height()};
      SDL_RenderCopy(renderer_, texture_, &r, &r);
      SDL_RenderFlush(renderer_);
      SDL_UpdateWindowSurfaceRects(window_, &r, 1);
      return;
    }
    whole_next_ = false;
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_Rect dst {outer_.left, outer_.top, outer_.width(), outer_.height()};
    if (framed_) dst = SDL_Rect {0, 0, outer_.width(), outer_.height()};
    SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
    SDL_RenderPresent(renderer_);
  }

  void flush_now() override {
    presented_ = false;  // no frame to wait for
    flush();
  }

  std::int64_t present_due_us() override {
    if (!dirty_ || !renderer_ || !pixels_ || !presented_) return -1;
    const std::uint64_t since = micros() - last_present_us_;
    return since >= frame_us_ ? 0 : static_cast<std::int64_t>(frame_us_ - since);
  }

  bool waits_for_input() const override { return window_ != nullptr; }

  void wait(std::int64_t timeout_us, const WakeSourceState& sources) override {
    if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return;
    std::vector<pollfd> fds;
    if (x11_) {
      x11::flush(x11_);
      if (x11::events_queued(x11_)) return;
    } else {
      // A display whose input only polling finds.
      timeout_us = std::min<std::int64_t>(timeout_us, 1000);
    }
    const std::uint64_t end = micros() + static_cast<std::uint64_t>(std::max<std::int64_t>(timeout_us, 0));
    // A source to watch later stays out of the wait until its time, then says
    // again: a line that brings a byte at a time does not wake the program for
    // each byte of what it waits for.
    WakeSourceState now_sources = sources;
    int n = 0;
    for (;;) {
      fds.clear();
      if (x11_) fds.push_back({x11_.descriptor, POLLIN, 0});
      for (int fd : now_sources.descriptors) fds.push_back({fd, POLLIN, 0});
      std::uint64_t join = UINT64_MAX;
      for (const auto& later : now_sources.later) join = std::min(join, later.second);
      const std::uint64_t now = micros();
      if (now >= end) break;
      n = poll_for(fds, static_cast<std::int64_t>(std::min(join, end) - now));
      if (n != 0 || join >= end) break;
      now_sources = wake_source_state();
    }
    if (x11_ && n >= 0 && !fds.empty() && fds[0].revents == 0) quiet_since_us_ = micros();
  }

  static int poll_for(std::vector<pollfd>& fds, std::int64_t timeout_us) {
    const timespec t {static_cast<time_t>(timeout_us / 1'000'000), static_cast<long>(timeout_us % 1'000'000) * 1000};
    return ::ppoll(fds.data(), fds.size(), &t, nullptr);
  }

  DisplayMode desktop_mode() override {
    SDL_DisplayMode m;
    if (inited_ && SDL_GetDesktopDisplayMode(0, &m) == 0) return {m.w, m.h};
    return {1024, 768};
  }

  Rect work_area() override {
    SDL_Rect r;
    if (inited_ && SDL_GetDisplayUsableBounds(0, &r) == 0) return {r.x, r.y, r.x + r.w, r.y + r.h};
    const DisplayMode m = desktop_mode();
    return {0, 0, m.width, m.height};
  }

  bool place(const DisplayMode& mode, const Rect& outer, bool framed, std::string& why) override {
    if (!window_) return false;
    if (framed) {
      SDL_SetWindowFullscreen(window_, 0);
      SDL_SetWindowBordered(window_, SDL_TRUE);
      SDL_SetWindowSize(window_, outer.width(), outer.height());
      SDL_SetWindowPosition(window_, outer.left, outer.top);
      SDL_RenderSetLogicalSize(renderer_, outer.width(), outer.height());
    } else if (x11_ && !x11::window_manager_running(x11_)) {
      // Without a window manager (a kiosk has none) nobody acts on a request for
      // full screen: the window covers the screen by itself.
      SDL_Rect screen;
      if (SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(window_), 0), &screen) != 0) {
        why = std::string("the screen's size is not known: ") + SDL_GetError();
        return false;
      }
      SDL_SetWindowFullscreen(window_, 0);
      SDL_SetWindowBordered(window_, SDL_FALSE);
      SDL_SetWindowPosition(window_, screen.x, screen.y);
      SDL_SetWindowSize(window_, screen.w, screen.h);
      if (SDL_GetWindowFlags(window_) & SDL_WINDOW_HIDDEN) SDL_ShowWindow(window_);
      SDL_RaiseWindow(window_);
      Rect got;
      const Rect want {screen.x, screen.y, screen.x + screen.w, screen.y + screen.h};
      if (!x11::window_geometry(x11_, got) || got.left != want.left || got.top != want.top ||
          got.right != want.right || got.bottom != want.bottom) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "there is no window manager and the window could not be made to cover the screen "
                      "(%dx%d at %d,%d; it is %dx%d at %d,%d)",
                      want.width(), want.height(), want.left, want.top, got.width(), got.height(), got.left, got.top);
        why = text;
        return false;
      }
      debug_printf("window - full screen without a window manager: the window covers the screen, %dx%d at %d,%d",
                   screen.w, screen.h, screen.x, screen.y);
      SDL_RenderSetLogicalSize(renderer_, mode.width, mode.height);
    } else {
      // The whole screen, in the mode the program asked for, scaled to the desktop.
      if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
        why = std::string("the window manager refused full screen: ") + SDL_GetError();
        return false;
      }
      SDL_RenderSetLogicalSize(renderer_, mode.width, mode.height);
    }
    mode_ = mode;
    outer_ = outer;
    framed_ = framed;
    if (SDL_GetWindowFlags(window_) & SDL_WINDOW_HIDDEN) SDL_ShowWindow(window_);
    dirty_ = true;
    whole_next_ = true;
    return true;
  }

  void set_icon(const Surface& icon) override {
    if (!window_) return;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<Colour*>(icon.row(0)), icon.width(), icon.height(),
                                                        32, icon.width() * 4, SDL_PIXELFORMAT_RGB888);
    if (!s) return;
    SDL_SetWindowIcon(window_, s);
    SDL_FreeSurface(s);
  }

  void minimise() override {
    if (window_) SDL_MinimizeWindow(window_);
  }
  void restore() override {
    if (window_) SDL_RestoreWindow(window_);
  }
  void capture_mouse(bool on) override { SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE); }

  void beep() override {
    if (!audio_tried_) {
      audio_tried_ = true;
      if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        SDL_AudioSpec want {};
        want.freq = 22050;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = 512;
        audio_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        if (audio_) SDL_PauseAudioDevice(audio_, 0);
      }
    }
    if (!audio_) return;
    // 120 ms of a soft 880 Hz tone with short ramps, so it does not click.
    std::vector<Sint16> tone(22050 * 120 / 1000);
    for (std::size_t i = 0; i < tone.size(); ++i) {
      const double ramp = std::min({1.0, static_cast<double>(i) / 200.0, static_cast<double>(tone.size() - i) / 200.0});
      tone[i] = static_cast<Sint16>(6000 * ramp * std::sin(2 * M_PI * 880.0 * static_cast<double>(i) / 22050));
    }
    SDL_QueueAudio(audio_, tone.data(), static_cast<Uint32>(tone.size() * sizeof(Sint16)));
  }

  bool caps_lock_at_start() override {
    if (!inited_) return false;
    keyboard_caps_ = (SDL_GetModState() & KMOD_CAPS) != 0;
    return keyboard_caps_;
  }

  void message_box(const std::string& text, const std::string& title) override {
    if (!init()) {
      std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
      return;
    }
    // SDL shows the box from a child process on X11; were q7win killed meanwhile,
    // the box would stay on the screen with nobody behind it.
    static const bool hooked = [] {
      return ::pthread_atfork(nullptr, nullptr, [] {
               if (g_in_message_box) ::prctl(PR_SET_PDEATHSIG, SIGKILL);
             }) == 0;
    }();
    (void)hooked;
    g_in_message_box = true;
    const int shown = SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), window_);
    g_in_message_box = false;
    if (shown != 0) std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
  }

 private:
  bool init() {
    if (inited_) return true;
    // A press that comes with the focus is the program's to judge (an activating
    // click is not a press); SDL would otherwise drop it unseen.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      std::fprintf(stderr, "q7win: no display: %s\n", SDL_GetError());
      return false;
    }
    inited_ = true;
    return true;
  }

  // Copies what changed since the last frame to the texture, or the whole
  // picture to a new texture when its size changed.
  void upload() {
    const Surface& pixels = *pixels_;
    if (!texture_ || tex_w_ != pixels.width() || tex_h_ != pixels.height()) {
      if (texture_) SDL_DestroyTexture(texture_);
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, pixels.width(),
                                   pixels.height());
      tex_w_ = pixels.width();
      tex_h_ = pixels.height();
      changed_ = pixels.bounds();
      if (!texture_) return;
    }
    const Rect r = intersect(changed_, pixels.bounds());
    changed_ = {};
    if (r.empty()) return;
    const SDL_Rect area {r.left, r.top, r.width(), r.height()};
    SDL_UpdateTexture(texture_, &area, pixels.row(r.top) + r.left, pixels.width() * 4);
  }

  // Logical render coordinates to client coordinates.
  void to_client(int x, int y, Message& m) const {
    m.x = framed_ ? x : x - outer_.left;
    m.y = framed_ ? y : y - outer_.top;
  }

  void translate(const SDL_Event& e, std::deque<Message>& queue) {
    switch (e.type) {
      case SDL_QUIT: queue.push_back(Message {MsgType::Close}); break;
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_CLOSE: queue.push_back(Message {MsgType::Close}); break;
          case SDL_WINDOWEVENT_FOCUS_GAINED: {
            Message m {MsgType::Activate};
            m.active = true;
            m.by_click = (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0;
            queue.push_back(m);
            break;
          }
          case SDL_WINDOWEVENT_FOCUS_LOST: {
            Message m {MsgType::Activate};
            m.active = false;
            queue.push_back(m);
            if (captured_held_) {
              captured_held_ = false;
              queue.push_back(Message {MsgType::CaptureLost});
            }
            break;
          }
          case SDL_WINDOWEVENT_MINIMIZED: detail::note_minimised(true); break;
          case SDL_WINDOWEVENT_RESTORED:
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            detail::note_minimised(false);
            dirty_ = true;
            whole_next_ = true;
            break;
          default: break;
        }
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        const bool down = e.type == SDL_KEYDOWN;
        const int vk = vk_of(e.key.keysym.sym);
        if (vk == 0) break;
        if (vk == kVkCapital && down && !e.key.repeat) detail::note_real_caps_lock();
        keyboard_caps_ = (e.key.keysym.mod & KMOD_CAPS) != 0;
        const bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
        Message m {(alt || vk == kVkF10 || vk == kVkMenu) ? (down ? MsgType::SysKeyDown : MsgType::SysKeyUp)
                                                          : (down ? MsgType::KeyDown : MsgType::KeyUp)};
        m.vk = vk;
        m.key_repeat = e.key.repeat != 0;
        m.alt = alt;
        m.ctrl = (e.key.keysym.mod & KMOD_CTRL) != 0;
        queue.push_back(m);
        break;
      }
      case SDL_TEXTINPUT:
        if (!(SDL_GetModState() & (KMOD_ALT | KMOD_CTRL)))
          text_to_chars(e.text.text, caps_lock_on() != keyboard_caps_, queue);
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        if (e.button.button != SDL_BUTTON_LEFT) break;
        Message m {e.type == SDL_MOUSEBUTTONDOWN ? MsgType::LButtonDown : MsgType::LButtonUp};
        to_client(e.button.x, e.button.y, m);
        captured_held_ = e.type == SDL_MOUSEBUTTONDOWN;
        queue.push_back(m);
        break;
      }
      case SDL_MOUSEMOTION: {
        Message m {MsgType::MouseMove};
        to_client(e.motion.x, e.motion.y, m);
        queue.push_back(m);
        break;
      }
      default: break;
    }
  }

  bool inited_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int tex_w_ = 0;
  int tex_h_ = 0;
  DisplayMode mode_;
  Rect outer_;
  bool framed_ = true;
  bool dirty_ = false;
  const Surface* pixels_ = nullptr;  // the window's pixels, as last shown
  Rect changed_;                     // what changed in them since the last frame
  bool presented_ = false;
  bool software_ = false;    // the software renderer, drawing into the window surface
  bool whole_next_ = true;   // the next frame sends the whole window
  std::uint64_t last_present_us_ = 0;
  std::uint64_t frame_us_ = 1'000'000 / 60;
  x11::Connection x11_;
  static constexpr std::uint64_t kQuietForUs = 1000;
  std::uint64_t quiet_since_us_ = 0;  // when a wait last found the connection quiet
  bool captured_held_ = false;
  // The keyboard's Caps Lock as the display last reported it (its key events carry
  // it); the program's own state is caps_lock_on().
  bool keyboard_caps_ = false;
  bool audio_tried_ = false;
  SDL_AudioDeviceID audio_ = 0;
};

}  // namespace

std::unique_ptr<WindowBackendImpl> make_sdl_backend() { return std::make_unique<SdlBackend>(); }

}  // namespace host
