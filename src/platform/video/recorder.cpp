// The layer that writes a run as a video: it sees every frame the program
// presents (at the blit, in the surface's own pixel format) and every
// sound it starts or stops, and hands them to the encoder on the video's
// clock. The frame rate is the run's own: while the program is still
// measuring it, the frames wait here (each distinct frame once) until the
// rate is known.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "base/formats.h"
#include "platform/output_files.h"
#include "platform/video/encoder.h"
#include "platform/video/video.h"

namespace murel::video {

namespace {

// Distinct frames kept while the rate is being measured (about 1 MB each);
// past this the video starts at the rate the program has then.
constexpr std::size_t MAX_WAITING_FRAMES = 64;

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string clock_text(double seconds) {
  const long s = static_cast<long>(seconds + 0.5);
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  }
  return text;
}

// The encoder on a thread of its own, fed in order: the run goes on
// drawing the next frames while the last ones are converted and encoded.
class Pipeline {
 public:
  ~Pipeline() { abandon(); }

  bool start(const std::string& path, const EncoderSettings& settings, std::string& error) {
    if (!encoder_.open(path, settings, error)) return false;
    worker_ = std::thread([this] { work(); });
    return true;
  }

  // False once the encoder has failed (the reason in failure()).
  bool frame(const std::vector<std::uint8_t>& rgb, std::int64_t index) {
    std::unique_lock lock(mutex_);
    space_.wait(lock, [this] { return frames_queued_ < MAX_QUEUED || bad_; });
    if (bad_) return false;
    Job job;
    if (!spare_.empty()) {
      job.rgb = std::move(spare_.back());
      spare_.pop_back();
    }
    job.rgb.assign(rgb.begin(), rgb.end());
    job.index = index;
    ++frames_queued_;
    jobs_.push_back(std::move(job));
    work_.notify_one();
    return true;
  }

  bool sound(const std::int16_t* samples, std::size_t count) {
    std::lock_guard lock(mutex_);
    if (bad_) return false;
    if (!jobs_.empty() && jobs_.back().index < 0) {
      jobs_.back().samples.insert(jobs_.back().samples.end(), samples, samples + count);
    } else {
      Job job;
      job.samples.assign(samples, samples + count);
      jobs_.push_back(std::move(job));
    }
    work_.notify_one();
    return true;
  }

  // Waits for everything queued, then finishes the file.
  bool finish(std::string& error) {
    stop(false);
    if (bad_) {
      error = failure_;
      return false;
    }
    return encoder_.finish(error);
  }

  void abandon() {
    stop(true);
    encoder_.abandon();
  }

  const std::string& failure() const { return failure_; }

 private:
  static constexpr std::size_t MAX_QUEUED = 8;

  struct Job {
    std::vector<std::uint8_t> rgb;
    std::int64_t index = -1;  // -1: sound only
    std::vector<std::int16_t> samples;
  };

  void stop(bool discard) {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      if (discard) {
        jobs_.clear();
        bad_ = true;
      }
    }
    work_.notify_all();
    space_.notify_all();
    if (worker_.joinable()) worker_.join();
  }

  void work() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [this] { return !jobs_.empty() || stopping_; });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      std::string error;
      bool ok = true;
      if (job.index >= 0) ok = encoder_.add_frame(job.rgb.data(), job.index, error);
      if (ok && !job.samples.empty()) {
        ok = encoder_.add_sound(job.samples.data(), job.samples.size(), error);
      }
      std::lock_guard lock(mutex_);
      if (job.index >= 0) {
        --frames_queued_;
        spare_.push_back(std::move(job.rgb));
      }
      if (!ok && !bad_) {
        bad_ = true;
        failure_ = error;
        jobs_.clear();
      }
      space_.notify_all();
    }
  }

  Encoder encoder_;
  std::thread worker_;
  std::mutex mutex_;
  std::condition_variable work_, space_;
  std::deque<Job> jobs_;
  std::vector<std::vector<std::uint8_t>> spare_;
  std::size_t frames_queued_ = 0;
  bool stopping_ = false;
  bool bad_ = false;
  std::string failure_;
};

class VideoLayer final : public Recorder {
 public:
  VideoLayer(Platform& inner, Request request, Container container, std::string temporary,
             bool keep_desktop)
      : Recorder(inner),
        request_(std::move(request)),
        container_(container),
        temporary_(std::move(temporary)),
        keep_desktop_(keep_desktop),
        terminal_(isatty(STDERR_FILENO) == 1),
        started_(std::chrono::steady_clock::now()) {}

  ~VideoLayer() override {
    if (!done_) {
      encoder_.abandon();
      unlink(temporary_.c_str());
    }
  }

  void set_hooks(ProgramHooks hooks) override {
    // A signal ends a replay too: the run does not go on after the script.
    if (hooks.keep_running) {
      auto keep = hooks.keep_running;
      auto stopped = request_.stopped;
      hooks.keep_running = [keep, stopped] { return !(stopped && stopped()) && keep(); };
    }
    inner_->set_hooks(std::move(hooks));
  }

  // ---- Desktop: the plain background, or the one picture asked for
  // (--desktop, which the first capture takes) for every capture.
  bool capture_open(int& width, int& height, int& bits) override {
    if (!inner_->capture_open(width, height, bits)) return false;
    if (keep_desktop_ && !first_capture_.empty()) {
      width = capture_width_;
      height = capture_height_;
      bits = capture_bits_;
      return true;
    }
    // Without a picture: a capture in a depth other than the display's,
    // which the program answers with its plain background. A backend that
    // has no picture itself already answers so (and hands out nothing but
    // zeros): its depth is kept. A picture with anything in it is in the
    // display's depth, and is answered with another.
    if (!keep_desktop_ && (bits == 16 || bits == 24 || bits == 32) && width > 0 && height > 0) {
      std::vector<std::uint8_t> picture(static_cast<std::size_t>(width) * height * bits / 8);
      inner_->capture_read(picture.data());
      if (std::any_of(picture.begin(), picture.end(), [](std::uint8_t b) { return b != 0; })) {
        bits = bits == 16 ? 32 : 16;
      }
    }
    capture_width_ = width;
    capture_height_ = height;
    capture_bits_ = bits;
    return true;
  }
  void capture_read(std::uint8_t* pixels) override {
    const std::size_t size =
        static_cast<std::size_t>(capture_width_) * capture_height_ * capture_bits_ / 8;
    if (!keep_desktop_) {
      std::memset(pixels, 0, size);
    } else if (first_capture_.empty()) {
      inner_->capture_read(pixels);
      first_capture_.assign(pixels, pixels + size);
    } else {
      std::memcpy(pixels, first_capture_.data(), size);
    }
  }

  // ---- The surface, as the frames are drawn into it
  std::uint32_t create_offscreen_surface(int width, int height) override {
    const std::uint32_t r = inner_->create_offscreen_surface(width, height);
    if (r == RESULT_OK) {
      width_ = width;
      height_ = height;
    }
    return r;
  }
  std::uint32_t get_surface_desc(SurfaceDesc& desc) override {
    const std::uint32_t r = inner_->get_surface_desc(desc);
    if (r == RESULT_OK) {
      pitch_ = desc.pitch;
      format_ = -1;
      for (int f = 0; f < 4; ++f) {
        if (desc.bit_count == FORMAT_MASKS[f].bit_count &&
            desc.green_mask == FORMAT_MASKS[f].green) {
          format_ = f;
          break;
        }
      }
    }
    return r;
  }
  std::uint32_t lock_surface(std::uint8_t*& pixels) override {
    const std::uint32_t r = inner_->lock_surface(pixels);
    if (r == RESULT_OK) pixels_ = pixels;
    return r;
  }
  std::uint32_t blit_to_screen(int x, int y) override {
    const std::uint32_t r = inner_->blit_to_screen(x, y);
    if (r == RESULT_OK) take_frame();
    return r;
  }

  // ---- Sound: one at a time, a new one cutting off the one playing.
  void play_sound(const std::uint8_t* wave, std::size_t size) override {
    inner_->play_sound(wave, size);
    auto found = tracks_.find(wave);
    if (found == tracks_.end()) {
      std::vector<std::int16_t> track;
      if (!wave_to_track(wave, size, track)) track.clear();
      found = tracks_.emplace(wave, std::move(track)).first;
    }
    sounds_.push_back({frames_in_, &found->second});
  }
  void stop_sound() override {
    inner_->stop_sound();
    sounds_.push_back({frames_in_, nullptr});
  }

  int finish(bool interrupted) override;
  void discard() override {
    done_ = true;
    encoder_.abandon();
    unlink(temporary_.c_str());
  }

 private:
  struct SoundEvent {
    std::uint64_t frame;                     // the frame it starts with
    const std::vector<std::int16_t>* track;  // null: silence from there
  };
  struct Waiting {
    std::vector<std::uint8_t> rgb;
    std::uint64_t count;
  };

  void take_frame();
  bool start_encoder();
  void encode(const std::vector<std::uint8_t>& rgb);
  void sound_until(std::uint64_t sample);
  void fail(const std::string& why);
  void progress(bool last);
  std::uint64_t sample_at(std::uint64_t frame) const {
    return frame * AUDIO_RATE / static_cast<std::uint64_t>(rate_in_);
  }

  Request request_;
  Container container_;
  std::string temporary_;
  bool keep_desktop_;
  std::vector<std::uint8_t> first_capture_;
  bool terminal_;
  std::chrono::steady_clock::time_point started_, shown_{};
  std::uint64_t total_ = 0;

  int capture_width_ = 0, capture_height_ = 0, capture_bits_ = 0;
  int width_ = 0, height_ = 0, format_ = -1;
  std::uint32_t pitch_ = 0;
  const std::uint8_t* pixels_ = nullptr;
  std::vector<std::uint8_t> rgb_;
  std::vector<std::array<std::uint8_t, 3>> table16_;
  int table_format_ = -1;

  Pipeline encoder_;
  bool open_ = false, failed_ = false, done_ = false;
  int rate_in_ = 60, rate_out_ = 60;
  int video_width_ = 0, video_height_ = 0;
  std::vector<Waiting> waiting_;
  std::uint64_t frames_in_ = 0;   // frames presented so far
  std::uint64_t encoded_in_ = 0;  // of them, handed to the encoder
  std::uint64_t frames_out_ = 0;  // video frames written
  std::int64_t last_out_ = -1;

  std::map<const std::uint8_t*, std::vector<std::int16_t>> tracks_;
  std::vector<SoundEvent> sounds_;
  std::size_t next_sound_ = 0;
  const std::vector<std::int16_t>* playing_ = nullptr;
  std::size_t played_ = 0;
  std::uint64_t samples_ = 0;
  std::vector<std::int16_t> chunk_;
};

void VideoLayer::take_frame() {
  if (failed_ || pixels_ == nullptr || format_ < 0 || width_ < 2 || height_ < 2) return;
  // The game's frame in 8-bit R, G, B, as the screenshots convert it.
  const int w = width_ & ~1, h = height_ & ~1;
  if (video_width_ == 0) {
    video_width_ = w;
    video_height_ = h;
  }
  if (w != video_width_ || h != video_height_) return;  // the video keeps its first size
  rgb_.resize(static_cast<std::size_t>(w) * h * 3);
  const int bpp = format_ <= 1 ? 2 : format_ == 2 ? 3 : 4;
  if (bpp == 2 && table_format_ != format_) {
    // 5- and 6-bit channels widened to 8 bits by repeating their top bits,
    // as the screenshots are.
    auto five = [](unsigned v) { return static_cast<std::uint8_t>(v << 3 | v >> 2); };
    auto six = [](unsigned v) { return static_cast<std::uint8_t>(v << 2 | v >> 4); };
    table16_.resize(65536);
    for (unsigned word = 0; word < 65536; ++word) {
      table16_[word] = format_ == 0
                           ? std::array<std::uint8_t, 3>{five(word >> 10 & 31),
                                                         five(word >> 5 & 31), five(word & 31)}
                           : std::array<std::uint8_t, 3>{five(word >> 11 & 31), six(word >> 5 & 63),
                                                         five(word & 31)};
    }
    table_format_ = format_;
  }
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* in = pixels_ + static_cast<std::size_t>(y) * pitch_;
    std::uint8_t* out = rgb_.data() + static_cast<std::size_t>(y) * w * 3;
    if (bpp == 2) {
      for (int x = 0; x < w; ++x) {
        std::memcpy(out + x * 3, table16_[in[x * 2] | in[x * 2 + 1] << 8].data(), 3);
      }
    } else {
      for (int x = 0; x < w; ++x) {
        out[x * 3] = in[x * bpp + 2];
        out[x * 3 + 1] = in[x * bpp + 1];
        out[x * 3 + 2] = in[x * bpp];
      }
    }
  }
  ++frames_in_;
  if (!open_) {
    const bool measuring = request_.rate_measured && !request_.rate_measured();
    if (measuring && (waiting_.size() < MAX_WAITING_FRAMES ||
                      (!waiting_.empty() && waiting_.back().rgb == rgb_))) {
      if (!waiting_.empty() && waiting_.back().rgb == rgb_) {
        ++waiting_.back().count;
      } else {
        waiting_.push_back({rgb_, 1});
      }
      progress(false);
      return;
    }
    if (!start_encoder()) return;
  }
  encode(rgb_);
  progress(false);
}

bool VideoLayer::start_encoder() {
  open_ = true;
  rate_in_ = std::clamp(request_.frame_rate ? request_.frame_rate() : 60, 1, 1000);
  const int limit = request_.rate_limit > 0        ? request_.rate_limit
                    : container_ == Container::mkv ? 0
                                                   : 60;
  rate_out_ = limit > 0 ? std::min(rate_in_, limit) : rate_in_;
  EncoderSettings settings;
  settings.container = container_;
  settings.game_width = video_width_;
  settings.game_height = video_height_;
  settings.scale = request_.scale;
  settings.rate = rate_out_;
  settings.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::string error;
  if (!encoder_.start(temporary_, settings, error)) {
    fail(error);
    return false;
  }
  std::vector<Waiting> waiting = std::move(waiting_);
  waiting_.clear();
  for (const Waiting& w : waiting) {
    for (std::uint64_t k = 0; k < w.count && !failed_; ++k) encode(w.rgb);
  }
  return !failed_;
}

// Input frame `encoded_in_` of the run: a video frame when it falls on a
// new frame of the video's (lower) rate, then the sound up to the next.
void VideoLayer::encode(const std::vector<std::uint8_t>& rgb) {
  if (failed_) return;
  const std::uint64_t i = encoded_in_++;
  const std::int64_t out = static_cast<std::int64_t>(i * static_cast<std::uint64_t>(rate_out_) /
                                                     static_cast<std::uint64_t>(rate_in_));
  if (out > last_out_) {
    if (!encoder_.frame(rgb, out)) {
      fail(encoder_.failure());
      return;
    }
    last_out_ = out;
    ++frames_out_;
  }
  sound_until(i + 1);
}

// The sound track up to the start of input frame `frame`: each sound from
// the frame it was played with until the next one or a stop cuts it off.
void VideoLayer::sound_until(std::uint64_t frame) {
  const std::uint64_t end = sample_at(frame);
  while (!failed_) {
    while (next_sound_ < sounds_.size() && sounds_[next_sound_].frame < frame &&
           sample_at(sounds_[next_sound_].frame) <= samples_) {
      playing_ = sounds_[next_sound_++].track;
      played_ = 0;
    }
    if (samples_ >= end) return;
    std::uint64_t until = end;
    if (next_sound_ < sounds_.size() && sounds_[next_sound_].frame < frame) {
      until = std::min(until, sample_at(sounds_[next_sound_].frame));
    }
    const std::size_t count = static_cast<std::size_t>(until - samples_);
    chunk_.assign(count, 0);
    if (playing_ != nullptr && played_ < playing_->size()) {
      const std::size_t take = std::min(count, playing_->size() - played_);
      std::copy_n(playing_->data() + played_, take, chunk_.data());
      played_ += take;
    }
    if (!encoder_.sound(chunk_.data(), count)) {
      fail(encoder_.failure());
      return;
    }
    samples_ = until;
  }
}

void VideoLayer::fail(const std::string& why) {
  if (failed_) return;
  failed_ = true;
  encoder_.abandon();
  unlink(temporary_.c_str());
  if (terminal_) std::fputs("\n", stderr);
  report_output_failure(request_.output, why);
}

void VideoLayer::progress(bool last) {
  if (!terminal_ || failed_) return;
  const auto now = std::chrono::steady_clock::now();
  if (!last && now - shown_ < std::chrono::milliseconds(100)) return;
  shown_ = now;
  const double seconds = std::chrono::duration<double>(now - started_).count();
  const double speed = seconds > 0 ? static_cast<double>(frames_in_) / seconds : 0;
  // The replay's length, kept for the last line once its player is gone.
  if (request_.total && request_.total() != 0) total_ = request_.total();
  const std::uint64_t total = total_;
  char line[160];
  if (total > 0) {
    const std::uint64_t done = std::min<std::uint64_t>(frames_in_, total);
    constexpr int WIDTH = 30;
    const int filled = static_cast<int>(done * WIDTH / total);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(WIDTH, '.');
    const double left = speed > 0 ? static_cast<double>(total - done) / speed : 0;
    std::snprintf(line, sizeof line, "murel: video [%s] %llu/%llu frames, %.0f fps, %s left",
                  bar.c_str(), static_cast<unsigned long long>(done),
                  static_cast<unsigned long long>(total), speed, clock_text(left).c_str());
  } else {
    std::snprintf(line, sizeof line, "murel: video %llu frames, %.0f fps",
                  static_cast<unsigned long long>(frames_in_), speed);
  }
  // The cursor goes back to the line's start, so that a message the run
  // prints meanwhile (a replay's end) writes over the bar, not after it.
  std::fprintf(stderr, "\r%s\033[K%s", line, last ? "\n" : "\r");
  std::fflush(stderr);
}

int VideoLayer::finish(bool interrupted) {
  if (done_) return 0;
  if (interrupted) {
    done_ = true;
    encoder_.abandon();
    unlink(temporary_.c_str());
    if (terminal_ && !failed_) std::fputs("\n", stderr);
    std::fprintf(stderr, "murel: stopped: no video written (%s left as it was)\n",
                 request_.output.c_str());
    return 0;
  }
  if (!failed_ && !open_) {
    if (frames_in_ == 0) {
      fail("the run presented no frame");
    } else {
      start_encoder();
    }
  }
  if (!failed_) {
    sound_until(encoded_in_);
    std::string error;
    if (!encoder_.finish(error)) {
      fail(error);
    } else {
      // The file as the umask makes new files, then in place of its name.
      const mode_t mask = umask(0);
      umask(mask);
      if (chmod(temporary_.c_str(), 0666 & ~mask) != 0 ||
          rename(temporary_.c_str(), request_.output.c_str()) != 0) {
        fail(std::strerror(errno));
      }
    }
  }
  done_ = true;
  if (failed_) return 5;
  progress(true);
  const double length = static_cast<double>(frames_out_) / rate_out_;
  std::fprintf(stderr, "murel: wrote %s: %.2f seconds of video (%llu frames at %d a second)\n",
               request_.output.c_str(), length, static_cast<unsigned long long>(frames_out_),
               rate_out_);
  return 0;
}

}  // namespace

std::unique_ptr<Recorder> make_recorder(Platform& inner, const Request& request,
                                        std::string& error);

}  // namespace murel::video

extern "C" __attribute__((visibility("default"))) murel::video::Recorder* murel_make_recorder(
    murel::Platform* inner, const murel::video::Request* request, std::string* error) {
  return murel::video::make_recorder(*inner, *request, *error).release();
}

namespace murel::video {

std::unique_ptr<Recorder> make_recorder(Platform& inner, const Request& request,
                                        std::string& error) {
  Container container;
  if (!container_for(request.output, container)) {
    error = "--video " + request.output + ": the name must end in .mp4, .webm or .mkv";
    return nullptr;
  }
  if (request.scale < 1 || request.scale > 4) {
    error = "--video-scale must be 1 to 4";
    return nullptr;
  }
  struct stat st {};
  if (stat(request.output.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    error = "cannot write the video " + request.output + ": it is a folder";
    return nullptr;
  }
  // The file is written under a name of its own beside the one asked for,
  // which is made here so that a folder that takes no file is known now.
  std::string temporary = request.output + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    error = "cannot write the video " + request.output + " in " + folder_of(request.output) + ": " +
            std::strerror(errno);
    return nullptr;
  }
  close(fd);
  return std::make_unique<VideoLayer>(inner, request, container, std::move(temporary),
                                      !request.desktop_file.empty());
}

}  // namespace murel::video
