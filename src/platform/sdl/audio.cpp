#include "platform/sdl/audio.h"

#include <dlfcn.h>

#include <cstring>

namespace murel::sdl {

namespace {

void say_nothing(const char*, int, const char*, int, const char*, ...) {}

// SDL's ALSA driver loads libasound, which reports a machine without a
// sound card on standard error however SDL takes the failure. A missing
// device is no error here, so its diagnostics are turned off (they only
// ever repeat what the failed call returns).
void quiet_alsa() {
  void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
  if (alsa == nullptr) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) {
    set(say_nothing);
  }
  // Left loaded: SDL shares this copy of the library, and the handler with it.
}

// The effects are 22050 Hz mono 16-bit; asking for that spares every
// conversion. The short buffer keeps a cut-off quick.
constexpr int WANTED_RATE = 22050;
constexpr Uint16 WANTED_SAMPLES = 512;

}  // namespace

SoundPlayer::~SoundPlayer() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SoundPlayer::open() {
  if (device_ != 0) return true;
  if (!subsystem_) {
    quiet_alsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    subsystem_ = true;
  }
  SDL_AudioSpec want{};
  want.freq = WANTED_RATE;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = WANTED_SAMPLES;
  // No callback: the device plays what is queued, and silence when the
  // queue runs dry, so it is unpaused once and left running.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &spec_, 0);
  if (device_ == 0) return false;
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

const std::vector<std::uint8_t>& SoundPlayer::samples_of(const std::uint8_t* wave,
                                                         std::size_t size) {
  auto found = converted_.find(wave);
  if (found != converted_.end()) return found->second;
  std::vector<std::uint8_t>& out = converted_[wave];

  SDL_RWops* source = SDL_RWFromConstMem(wave, static_cast<int>(size));
  SDL_AudioSpec spec{};
  Uint8* buffer = nullptr;
  Uint32 length = 0;
  if (source == nullptr || SDL_LoadWAV_RW(source, 1, &spec, &buffer, &length) == nullptr) {
    return out;
  }
  SDL_AudioCVT cvt;
  const int built = SDL_BuildAudioCVT(&cvt, spec.format, spec.channels, spec.freq, spec_.format,
                                      spec_.channels, spec_.freq);
  if (built == 0) {
    out.assign(buffer, buffer + length);
  } else if (built > 0) {
    std::vector<std::uint8_t> work(static_cast<std::size_t>(length) * cvt.len_mult);
    std::memcpy(work.data(), buffer, length);
    cvt.buf = work.data();
    cvt.len = static_cast<int>(length);
    if (SDL_ConvertAudio(&cvt) == 0) {
      work.resize(static_cast<std::size_t>(cvt.len_cvt));
      out = std::move(work);
    }
  }
  SDL_FreeWAV(buffer);
  return out;
}

void SoundPlayer::play(const std::uint8_t* wave, std::size_t size) {
  if (device_ == 0 || wave == nullptr) return;
  const std::vector<std::uint8_t>& samples = samples_of(wave, size);
  SDL_ClearQueuedAudio(device_);
  if (!samples.empty()) {
    SDL_QueueAudio(device_, samples.data(), static_cast<Uint32>(samples.size()));
  }
}

void SoundPlayer::stop() {
  if (device_ != 0) SDL_ClearQueuedAudio(device_);
}

}  // namespace murel::sdl
