/*
 * Encodes game pictures and mono 16-bit sound through FFmpeg's libraries into an MP4, WebM or
 * Matroska file, and separately turns WAVE bytes into a mono track at AUDIO_RATE. An Encoder is
 * used in the order open(), then add_frame() and add_sound() as material comes, then finish();
 * abandon() drops everything for a fresh start. Its State owns each FFmpeg object, so a failed
 * step just returns false with a reason and leaves the freeing to the destructor. For Matroska the
 * pictures may be coded on several Lane threads, but the muxer is touched by the calling thread
 * alone, which takes their packets back in frame order.
 */
#include "platform/video/encoder.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace murel::video {

namespace {

std::string av_error(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// Rounds to the nearest 16.16 value; the cast cuts toward zero, so the half has to be added with
// the sign of v.
constexpr int fix(double v) { return static_cast<int>(v * 65536.0 + (v < 0 ? -0.5 : 0.5)); }

// BT.709 in limited range, 16.16 fixed point, from 8-bit R, G, B.
struct Yuv709 {
  // The three weights sum to 1, so a grey has no colour difference and its chroma lands on 128.
  static constexpr double KR = 0.2126, KB = 0.0722, KG = 1.0 - KR - KB;
  // Limited range leaves 219 steps for Y (16 to 235) and 224 for Cb and Cr (16 to 240) out of the
  // 255 steps of the input.
  static constexpr double YS = 219.0 / 255.0, CS = 224.0 / 255.0;
  // These come to 11966, 40254 and 4064. White gives 56284 * 255 = 14352420, which rounds to 219
  // after the shift, and with the offset of 16 that is 235.
  static constexpr int YR = fix(KR * YS), YG = fix(KG * YS), YB = fix(KB * YS);
  static constexpr int UR = fix(-KR / (2 * (1 - KB)) * CS), UG = fix(-KG / (2 * (1 - KB)) * CS),
                       UB = fix(0.5 * CS);
  static constexpr int VR = fix(0.5 * CS), VG = fix(-KG / (2 * (1 - KR)) * CS),
                       VB = fix(-KB / (2 * (1 - KR)) * CS);
};

}  // namespace

// One more FFV1 encoder, on a thread of its own. Every FFV1 frame here is a
// key frame (its coder starts afresh), so frames can be coded apart, each
// by the next lane in turn, and written in their order.
struct Lane {
  AVCodecContext* codec = nullptr;
  AVFrame* picture = nullptr;
  AVPacket* packet = nullptr;
  std::thread thread;
  std::mutex mutex;
  std::condition_variable changed;
  // The lane's own copy of the picture, so the caller may reuse its buffer as soon as add_frame()
  // returns.
  std::vector<std::uint8_t> rgb;
  std::int64_t index = 0;
  bool busy = false;  // a frame given, its packet not yet taken
  // With busy this makes three states: not busy is free, busy and not coded is work for the
  // thread, busy and coded is a result for take_lane(). The thread owns the codec, picture,
  // packet, rgb and index in the middle state only; the calling thread has them in the others.
  bool coded = false;
  bool quit = false;
  int result = 0;

  // The thread must be gone before its codec and frames are freed. A lane still coding finishes
  // that frame first and sees quit on its next turn; a lane that never got a thread skips the
  // join.
  ~Lane() {
    if (thread.joinable()) {
      {
        // Set under the mutex, or the thread could test its condition just before and then sleep
        // through the notification, and the join would hang.
        std::lock_guard lock(mutex);
        quit = true;
      }
      changed.notify_all();
      thread.join();
    }
    av_packet_free(&packet);
    av_frame_free(&picture);
    avcodec_free_context(&codec);
  }
};

// Everything one recording needs. The pointers start out null and the free functions accept null,
// so the destructor can clean up after open() has stopped at any point.
struct Encoder::State {
  EncoderSettings set;
  std::vector<std::unique_ptr<Lane>> lanes;
  std::size_t next_lane = 0;
  std::string url;
  AVFormatContext* format = nullptr;
  bool file_open = false;
  bool header_written = false;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* video_stream = nullptr;
  AVStream* audio_stream = nullptr;
  AVFrame* picture = nullptr;
  AVFrame* sound = nullptr;
  AVPacket* packet = nullptr;
  int audio_frame_size = 0;
  // Samples not yet sent to the encoder. Between calls of add_sound() that succeed there is less
  // than one audio frame in it.
  std::vector<std::int16_t> pending;
  // The time of the next audio frame, counted in samples, which is the unit of the audio time
  // base.
  std::int64_t audio_pts = 0;
  // For each chroma column and row of a yuv420p frame: the game pixels
  // under its two output columns (rows).
  std::vector<int> chroma_x, chroma_y;
  std::vector<std::uint8_t> game_y;
  std::vector<int> game_u, game_v;

  ~State() {
    // The lane threads run a method of this State and read its settings, so they are joined before
    // anything else goes.
    lanes.clear();
    av_packet_free(&packet);
    av_frame_free(&picture);
    av_frame_free(&sound);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    if (format != nullptr) {
      // avformat_free_context() does not close the output, so it is closed here unless finish()
      // has already done it.
      if (file_open) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }

  // Moves each packet the encoder has ready to the muxer. EAGAIN (it wants more input) and EOF (it
  // is drained) are the normal ends of the loop, not failures.
  bool write_packets(AVCodecContext* codec, AVStream* stream, std::string& error) {
    for (;;) {
      const int r = avcodec_receive_packet(codec, packet);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) {
        error = "encoding failed: " + av_error(r);
        return false;
      }
      // One unit of the video time base is one frame; this has to be set before the rescaling,
      // which converts the duration together with the times.
      if (codec == video) packet->duration = 1;
      // The muxer may have picked another unit when the header was written. With a stream in
      // milliseconds and 50 frames a second, frame 25 becomes 500 and its duration 20.
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      const int w = av_interleaved_write_frame(format, packet);
      if (w < 0) {
        error = av_error(w);
        return false;
      }
      // Output is buffered, so a failed disk write can show up in the I/O context and not in the
      // result of the call above.
      if (format->pb->error < 0) {
        error = av_error(format->pb->error);
        return false;
      }
    }
  }

  // A null frame tells the encoder that no more will come, and write_packets() then collects what
  // it held back. EOF from the send means it was already told so, which is harmless.
  bool encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame, std::string& error) {
    const int r = avcodec_send_frame(codec, frame);
    if (r < 0 && r != AVERROR_EOF) {
      error = "encoding failed: " + av_error(r);
      return false;
    }
    return write_packets(codec, stream, error);
  }

  // The body of a lane's thread. The mutex is free while it codes, which is sound because the
  // calling thread touches the frame data again only after it has seen coded.
  void run_lane(Lane& lane) {
    for (;;) {
      std::unique_lock lock(lane.mutex);
      lane.changed.wait(lock, [&] { return lane.quit || (lane.busy && !lane.coded); });
      if (lane.quit) return;
      lock.unlock();
      // The encoder may still hold a reference to the last picture's buffer; drawing into a shared
      // buffer would change a frame already given.
      int r = av_frame_make_writable(lane.picture);
      if (r >= 0) {
        fill_rgb(lane.rgb.data(), lane.picture);
        lane.picture->pts = lane.index;
        r = avcodec_send_frame(lane.codec, lane.picture);
      }
      // One frame in must give one packet out at once: any negative result, EAGAIN included, is
      // stored and reported by take_lane() as a failure.
      if (r >= 0) r = avcodec_receive_packet(lane.codec, lane.packet);
      lock.lock();
      lane.result = r;
      lane.coded = true;
      lane.changed.notify_all();
    }
  }

  // Writes the packet of the frame a lane was given, once it is coded.
  bool take_lane(Lane& lane, std::string& error) {
    std::unique_lock lock(lane.mutex);
    // A lane that was never given a frame, or whose packet is already written, has nothing to wait
    // for; waiting for coded here would never end.
    if (!lane.busy) return true;
    lane.changed.wait(lock, [&] { return lane.coded; });
    lane.busy = lane.coded = false;
    if (lane.result < 0) {
      error = "encoding failed: " + av_error(lane.result);
      return false;
    }
    AVPacket* p = lane.packet;
    p->duration = 1;
    av_packet_rescale_ts(p, lane.codec->time_base, video_stream->time_base);
    p->stream_index = video_stream->index;
    // The muxer takes over the packet's data and leaves the packet blank, so the lane can receive
    // into it again.
    const int w = av_interleaved_write_frame(format, p);
    if (w < 0 || format->pb->error < 0) {
      error = av_error(w < 0 ? w : format->pb->error);
      return false;
    }
    return true;
  }

  // The lanes in the order they were given frames, from the oldest.
  bool take_all_lanes(std::string& error) {
    for (std::size_t k = 0; k < lanes.size(); ++k) {
      // next_lane is the one used longest ago. With 3 lanes and next_lane 1 the order is 1, 2, 0;
      // lanes still unused in a short recording are passed over by take_lane().
      if (!take_lane(*lanes[(next_lane + k) % lanes.size()], error)) return false;
    }
    return true;
  }

  // Converts at game size first and enlarges afterwards, so the arithmetic is done once for a game
  // pixel whatever the scale.
  void fill_yuv(const std::uint8_t* rgb) {
    const int gw = set.game_width, gh = set.game_height, n = set.scale;
    const std::size_t pixels = static_cast<std::size_t>(gw) * gh;
    // Each game pixel's Y, and its Cb, Cr in 16.16 before rounding.
    game_y.resize(pixels);
    // Chroma stays unrounded here so that the mean of four pixels further down is rounded once,
    // not twice.
    game_u.resize(pixels);
    game_v.resize(pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
      const int r = rgb[i * 3], g = rgb[i * 3 + 1], b = rgb[i * 3 + 2];
      game_y[i] = static_cast<std::uint8_t>(
          16 + ((Yuv709::YR * r + Yuv709::YG * g + Yuv709::YB * b + 32768) >> 16));
      game_u[i] = Yuv709::UR * r + Yuv709::UG * g + Yuv709::UB * b;
      game_v[i] = Yuv709::VR * r + Yuv709::VG * g + Yuv709::VB * b;
    }
    const std::ptrdiff_t y_pitch = picture->linesize[0];
    for (int gy = 0; gy < gh; ++gy) {
      const std::uint8_t* in = game_y.data() + static_cast<std::size_t>(gy) * gw;
      std::uint8_t* out = picture->data[0] + gy * n * y_pitch;
      if (n == 1) {
        std::memcpy(out, in, static_cast<std::size_t>(gw));
      } else {
        for (int gx = 0; gx < gw; ++gx) {
          for (int k = 0; k < n; ++k) out[gx * n + k] = in[gx];
        }
      }
      // The other rows of the enlarged pixel are copies of the first. Only the picture's width is
      // copied, since linesize may include padding.
      for (int k = 1; k < n; ++k) {
        std::memcpy(out + k * y_pitch, out, static_cast<std::size_t>(gw) * n);
      }
    }
    // Each chroma sample is the mean of the 2 x 2 output pixels it covers;
    // at an even scale these are one game pixel, which keeps its colour.
    const int cw = gw * n / 2, ch = gh * n / 2;
    for (int cy = 0; cy < ch; ++cy) {
      const std::size_t row0 = static_cast<std::size_t>(chroma_y[2 * cy]) * gw;
      const std::size_t row1 = static_cast<std::size_t>(chroma_y[2 * cy + 1]) * gw;
      std::uint8_t* u = picture->data[1] + static_cast<std::ptrdiff_t>(cy) * picture->linesize[1];
      std::uint8_t* v = picture->data[2] + static_cast<std::ptrdiff_t>(cy) * picture->linesize[2];
      // At scale 4, for example, a game pixel covers 4 x 4 output pixels and so exactly 2 x 2
      // chroma samples, with no mean to take.
      if (n % 2 == 0) {
        const int half = n / 2;
        for (int gx = 0; gx < gw; ++gx) {
          const std::uint8_t cu =
              static_cast<std::uint8_t>(128 + ((game_u[row0 + gx] + 32768) >> 16));
          const std::uint8_t cv =
              static_cast<std::uint8_t>(128 + ((game_v[row0 + gx] + 32768) >> 16));
          for (int k = 0; k < half; ++k) {
            u[gx * half + k] = cu;
            v[gx * half + k] = cv;
          }
        }
        continue;
      }
      // At an odd scale some samples straddle two game pixels. At scale 3 the output columns 0 to
      // 5 show game columns 0, 0, 0, 1, 1, 1, so chroma column 1 (output 2 and 3) mixes game
      // columns 0 and 1.
      for (int cx = 0; cx < cw; ++cx) {
        const std::size_t a = static_cast<std::size_t>(chroma_x[2 * cx]);
        const std::size_t b = static_cast<std::size_t>(chroma_x[2 * cx + 1]);
        const int su = game_u[row0 + a] + game_u[row0 + b] + game_u[row1 + a] + game_u[row1 + b];
        const int sv = game_v[row0 + a] + game_v[row0 + b] + game_v[row1 + a] + game_v[row1 + b];
        // The shift by 18 is 16 for the fixed point and 2 for the division by four; 1 << 17 is
        // half of that, for rounding.
        u[cx] = static_cast<std::uint8_t>(128 + ((su + (1 << 17)) >> 18));
        v[cx] = static_cast<std::uint8_t>(128 + ((sv + (1 << 17)) >> 18));
      }
    }
  }

  // Works on the picture it is passed and only reads the State, because several lanes run it at
  // the same time, each with a picture of its own.
  void fill_rgb(const std::uint8_t* rgb, AVFrame* picture) const {
    const int gw = set.game_width, gh = set.game_height, n = set.scale;
    for (int gy = 0; gy < gh; ++gy) {
      const std::uint8_t* row = rgb + static_cast<std::size_t>(gy) * gw * 3;
      std::uint8_t* out =
          picture->data[0] + static_cast<std::ptrdiff_t>(gy) * n * picture->linesize[0];
      for (int gx = 0; gx < gw; ++gx) {
        // The pixel format is a 32-bit word with red above green above blue, which a little-endian
        // machine stores as blue, green, red and an unused byte.
        const std::uint8_t bgr0[4] = {row[gx * 3 + 2], row[gx * 3 + 1], row[gx * 3], 0};
        for (int k = 0; k < n; ++k) std::memcpy(out + (gx * n + k) * 4, bgr0, 4);
      }
      for (int k = 1; k < n; ++k) {
        std::memcpy(out + static_cast<std::ptrdiff_t>(k) * picture->linesize[0], out,
                    static_cast<std::size_t>(gw) * n * 4);
      }
    }
  }

  // Sends the first `count` samples of pending, which must hold at least that many, and removes
  // them. The reused frame fits only the full size, so any other count gets a frame made for it.
  bool send_sound(int count, std::string& error) {
    AVFrame* frame = sound;
    AVFrame* last = nullptr;
    if (count != audio_frame_size) {
      // A short last frame, for an encoder that takes one.
      last = av_frame_alloc();
      if (last == nullptr) {
        error = "out of memory";
        return false;
      }
      last->format = audio->sample_fmt;
      last->sample_rate = audio->sample_rate;
      last->nb_samples = count;
      av_channel_layout_copy(&last->ch_layout, &audio->ch_layout);
      if (av_frame_get_buffer(last, 0) < 0) {
        av_frame_free(&last);
        error = "out of memory";
        return false;
      }
      frame = last;
    } else if (av_frame_make_writable(sound) < 0) {
      error = "out of memory";
      return false;
    }
    // With a single channel the planar and the packed float layouts are the same, so one loop
    // serves both. Dividing by 32768 maps -32768 to -1.0 and keeps 32767 just below 1.
    if (audio->sample_fmt == AV_SAMPLE_FMT_FLTP || audio->sample_fmt == AV_SAMPLE_FMT_FLT) {
      float* out = reinterpret_cast<float*>(frame->data[0]);
      for (int i = 0; i < count; ++i) out[i] = static_cast<float>(pending[i]) / 32768.0f;
    } else {
      std::memcpy(frame->data[0], pending.data(), static_cast<std::size_t>(count) * 2);
    }
    pending.erase(pending.begin(), pending.begin() + count);
    frame->pts = audio_pts;
    audio_pts += count;
    const bool ok = encode(audio, audio_stream, frame, error);
    // Does nothing when the reused frame was sent; otherwise it drops our reference, and the
    // encoder keeps its own for as long as it needs it.
    av_frame_free(&last);
    return ok;
  }
};

Encoder::Encoder() : s_(std::make_unique<State>()) {}
Encoder::~Encoder() = default;

namespace {

struct Codecs {
  const char* muxer;
  const char* video;
  const char* audio;
};

// Gives the FFmpeg names for a container. Matroska is the lossless pair, and is also the answer
// for a value outside the enumeration.
Codecs codecs_of(Container c) {
  switch (c) {
    case Container::mp4: return {"mp4", "libx264", "aac"};
    case Container::webm: return {"webm", "libvpx-vp9", "libopus"};
    case Container::mkv: break;
  }
  return {"matroska", "ffv1", "flac"};
}

// An encoder without a format list does not say what it takes, so the wanted format is tried and
// avcodec_open2() has the last word.
bool supports(const AVCodec* codec, AVSampleFormat want) {
  if (codec->sample_fmts == nullptr) return true;
  for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
    if (*f == want) return true;
  }
  return false;
}

}  // namespace

// Needs a fresh State, since it sets the pointers without freeing earlier ones. The encoders are
// opened before the file, so a missing or refused encoder leaves no file behind and does not empty
// an existing one.
bool Encoder::open(const std::string& path, const EncoderSettings& settings, std::string& error) {
  State& s = *s_;
  s.set = settings;
  // The libraries' own notes (encoder statistics and the like) are not
  // the player's business; their errors are reported here with a reason.
  av_log_set_level(AV_LOG_QUIET);
  const Codecs names = codecs_of(settings.container);
  // "file:" keeps a name with a colon in it a plain file name.
  s.url = "file:" + path;
  if (avformat_alloc_output_context2(&s.format, nullptr, names.muxer, s.url.c_str()) < 0 ||
      s.format == nullptr) {
    error = std::string("this FFmpeg cannot write ") + names.muxer + " files";
    return false;
  }
  const AVCodec* video = avcodec_find_encoder_by_name(names.video);
  const AVCodec* audio = avcodec_find_encoder_by_name(names.audio);
  if (video == nullptr || audio == nullptr) {
    error = std::string("this FFmpeg has no ") + (video == nullptr ? names.video : names.audio) +
            " encoder";
    return false;
  }
  const int width = settings.game_width * settings.scale;
  const int height = settings.game_height * settings.scale;
  // Such containers keep the codec's setup data in the file header instead of in the stream; the
  // encoders must know this before they are opened.
  const bool global_header = (s.format->oformat->flags & AVFMT_GLOBALHEADER) != 0;

  // ---- Video
  s.video = avcodec_alloc_context3(video);
  if (s.video == nullptr) {
    error = "out of memory";
    return false;
  }
  AVCodecContext* v = s.video;
  v->width = width;
  v->height = height;
  // Time is counted in frames, so the index given to add_frame() is the timestamp as it stands.
  v->time_base = {1, settings.rate};
  v->framerate = {settings.rate, 1};
  v->sample_aspect_ratio = {1, 1};
  v->thread_count = settings.threads;
  v->gop_size = settings.rate * 2;  // a key frame every two seconds, to seek by
  if (global_header) v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = nullptr;
  switch (settings.container) {
    case Container::mp4:
      v->pix_fmt = AV_PIX_FMT_YUV420P;
      av_dict_set(&options, "preset", "veryfast", 0);
      av_dict_set(&options, "crf", "18", 0);
      av_dict_set(&options, "profile", "high", 0);
      break;
    case Container::webm:
      v->pix_fmt = AV_PIX_FMT_YUV420P;
      // For libvpx a bit rate of zero makes crf a constant quality; with another rate crf would
      // only work within that limit.
      v->bit_rate = 0;
      av_dict_set(&options, "deadline", "realtime", 0);
      av_dict_set(&options, "cpu-used", "8", 0);
      av_dict_set(&options, "row-mt", "1", 0);
      av_dict_set(&options, "tile-columns", "2", 0);
      av_dict_set(&options, "crf", "30", 0);
      break;
    case Container::mkv:
      // Lossless in the game's own colours: no conversion to YUV.
      v->pix_fmt = AV_PIX_FMT_0RGB32;
      // FFV1 version 3 is the one with slice checksums, and it keeps its setup in a stream header,
      // which the lanes are compared by.
      v->level = 3;
      // Each frame stands alone, which is what lets different lanes code neighbouring frames.
      v->gop_size = 1;
      av_dict_set(&options, "slices", "16", 0);
      av_dict_set(&options, "slicecrc", "1", 0);

      break;
  }
  if (v->pix_fmt == AV_PIX_FMT_YUV420P) {
    // These tags convert nothing; they tell the player how to undo fill_yuv(), so matrix and range
    // must stay in step with Yuv709.
    v->colorspace = AVCOL_SPC_BT709;
    v->color_primaries = AVCOL_PRI_BT709;
    v->color_trc = AVCOL_TRC_BT709;
    v->color_range = AVCOL_RANGE_MPEG;
    v->chroma_sample_location = AVCHROMA_LOC_LEFT;
  } else {
    v->colorspace = AVCOL_SPC_RGB;
    v->color_primaries = AVCOL_PRI_BT709;
    v->color_trc = AVCOL_TRC_IEC61966_2_1;
    v->color_range = AVCOL_RANGE_JPEG;
  }
  AVDictionary* lane_options = nullptr;
  // avcodec_open2() removes the options it uses from the dictionary, so the lanes' copy has to be
  // taken before the first encoder is opened.
  av_dict_copy(&lane_options, options, 0);
  int r = avcodec_open2(v, video, &options);
  av_dict_free(&options);
  if (r < 0) {
    av_dict_free(&lane_options);
    error = std::string("cannot start the ") + names.video + " encoder: " + av_error(r);
    return false;
  }
  if (settings.container == Container::mkv) {
    // Lanes of the same settings, each with its slices on one thread; they
    // must write the same stream header as the first encoder.
    const int count = std::clamp(settings.threads, 1, 8);
    for (int k = 0; k < count; ++k) {
      auto lane = std::make_unique<Lane>();
      lane->codec = avcodec_alloc_context3(video);
      lane->picture = av_frame_alloc();
      lane->packet = av_packet_alloc();
      if (lane->codec == nullptr || lane->picture == nullptr || lane->packet == nullptr) break;
      AVCodecContext* c = lane->codec;
      c->width = v->width;
      c->height = v->height;
      c->time_base = v->time_base;
      c->framerate = v->framerate;
      c->sample_aspect_ratio = v->sample_aspect_ratio;
      c->pix_fmt = v->pix_fmt;
      c->level = v->level;
      c->gop_size = 1;
      c->thread_count = 1;
      c->flags = v->flags;
      c->colorspace = v->colorspace;
      c->color_primaries = v->color_primaries;
      c->color_trc = v->color_trc;
      c->color_range = v->color_range;
      AVDictionary* o = nullptr;
      av_dict_copy(&o, lane_options, 0);
      const int opened = avcodec_open2(c, video, &o);
      av_dict_free(&o);
      // The file's header comes from the first encoder but the packets from the lanes, so a lane
      // whose setup data differs would write frames the header does not describe. Stopping here is
      // no error: the lanes made so far are still used if there are two or more.
      if (opened < 0 || c->extradata_size != v->extradata_size ||
          (v->extradata_size > 0 &&
           std::memcmp(c->extradata, v->extradata, static_cast<std::size_t>(v->extradata_size)) !=
               0)) {
        break;
      }
      lane->picture->format = c->pix_fmt;
      lane->picture->width = c->width;
      lane->picture->height = c->height;
      if (av_frame_get_buffer(lane->picture, 0) < 0) break;
      s.lanes.push_back(std::move(lane));
    }
    if (s.lanes.size() < 2) s.lanes.clear();  // one encoder does it alone
  }
  av_dict_free(&lane_options);

  // ---- Sound: mono at one rate for every container.
  s.audio = avcodec_alloc_context3(audio);
  if (s.audio == nullptr) {
    error = "out of memory";
    return false;
  }
  AVCodecContext* a = s.audio;
  a->sample_rate = AUDIO_RATE;
  a->time_base = {1, AUDIO_RATE};
  const AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
  av_channel_layout_copy(&a->ch_layout, &mono);
  // 16-bit is preferred because pending can then be copied unchanged; send_sound() handles exactly
  // these three formats.
  a->sample_fmt = supports(audio, AV_SAMPLE_FMT_S16)    ? AV_SAMPLE_FMT_S16
                  : supports(audio, AV_SAMPLE_FMT_FLTP) ? AV_SAMPLE_FMT_FLTP
                                                        : AV_SAMPLE_FMT_FLT;
  // FLAC is lossless, so a target bit rate would mean nothing for Matroska.
  if (settings.container != Container::mkv) a->bit_rate = 128000;
  a->thread_count = 1;
  if (global_header) a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  r = avcodec_open2(a, audio, nullptr);
  if (r < 0) {
    error = std::string("cannot start the ") + names.audio + " encoder: " + av_error(r);
    return false;
  }
  // A frame size of zero means the encoder takes any length, so a fixed block is chosen for it.
  s.audio_frame_size = a->frame_size > 0 ? a->frame_size : 4096;

  s.video_stream = avformat_new_stream(s.format, nullptr);
  s.audio_stream = avformat_new_stream(s.format, nullptr);
  if (s.video_stream == nullptr || s.audio_stream == nullptr ||
      avcodec_parameters_from_context(s.video_stream->codecpar, v) < 0 ||
      avcodec_parameters_from_context(s.audio_stream->codecpar, a) < 0) {
    error = "out of memory";
    return false;
  }
  // A wish only: avformat_write_header() may replace it, which is why packets are rescaled with
  // the stream's value when they are written.
  s.video_stream->time_base = v->time_base;
  s.video_stream->avg_frame_rate = v->framerate;
  s.audio_stream->time_base = a->time_base;

  s.picture = av_frame_alloc();
  s.sound = av_frame_alloc();
  s.packet = av_packet_alloc();
  if (s.picture == nullptr || s.sound == nullptr || s.packet == nullptr) {
    error = "out of memory";
    return false;
  }
  s.picture->format = v->pix_fmt;
  s.picture->width = width;
  s.picture->height = height;
  s.sound->format = a->sample_fmt;
  s.sound->sample_rate = AUDIO_RATE;
  s.sound->nb_samples = s.audio_frame_size;
  av_channel_layout_copy(&s.sound->ch_layout, &a->ch_layout);
  if (av_frame_get_buffer(s.picture, 0) < 0 || av_frame_get_buffer(s.sound, 0) < 0) {
    error = "out of memory";
    return false;
  }
  s.chroma_x.resize(static_cast<std::size_t>(width));
  s.chroma_y.resize(static_cast<std::size_t>(height));
  for (int x = 0; x < width; ++x) s.chroma_x[x] = x / settings.scale;
  for (int y = 0; y < height; ++y) s.chroma_y[y] = y / settings.scale;

  r = avio_open(&s.format->pb, s.url.c_str(), AVIO_FLAG_WRITE);
  if (r < 0) {
    error = av_error(r);
    return false;
  }
  // From here on the destructor has to close the file.
  s.file_open = true;
  AVDictionary* mux = nullptr;
  // The index at the front, so the file plays while it downloads.
  if (settings.container == Container::mp4) av_dict_set(&mux, "movflags", "+faststart", 0);
  r = avformat_write_header(s.format, &mux);
  av_dict_free(&mux);
  if (r < 0) {
    error = av_error(r);
    return false;
  }
  s.header_written = true;
  // The threads start last, when no later step of open() can fail and all they read is in place.
  // They keep a reference to the State, which lives on the heap and does not move with the
  // Encoder.
  for (auto& lane : s.lanes) {
    Lane* l = lane.get();
    l->thread = std::thread([&s, l] { s.run_lane(*l); });
  }
  return true;
}

// With lanes, true means the frame was accepted, not yet coded: its failure is reported when its
// lane comes round again, or in finish(). With 3 lanes, frame 3 goes to lane 0 after the packet of
// frame 0 has been written, which keeps the packets in order and bounds the frames waiting.
bool Encoder::add_frame(const std::uint8_t* rgb, std::int64_t index, std::string& error) {
  State& s = *s_;
  if (!s.lanes.empty()) {
    // The next lane in turn holds the oldest frame still being coded.
    Lane& lane = *s.lanes[s.next_lane];
    if (!s.take_lane(lane, error)) return false;
    {
      // take_lane() has cleared busy and coded, so the thread is asleep or about to be; setting
      // busy under the mutex hands it the frame.
      std::lock_guard lock(lane.mutex);
      const std::size_t bytes = static_cast<std::size_t>(s.set.game_width) * s.set.game_height * 3;
      lane.rgb.assign(rgb, rgb + bytes);
      lane.index = index;
      lane.busy = true;
    }
    lane.changed.notify_all();
    s.next_lane = (s.next_lane + 1) % s.lanes.size();
    return true;
  }
  if (av_frame_make_writable(s.picture) < 0) {
    error = "out of memory";
    return false;
  }
  if (s.video->pix_fmt == AV_PIX_FMT_YUV420P) {
    s.fill_yuv(rgb);
  } else {
    s.fill_rgb(rgb, s.picture);
  }
  s.picture->pts = index;
  return s.encode(s.video, s.video_stream, s.picture, error);
}

// Sends whole audio frames and keeps the rest. With frames of 1024 samples, 1500 samples send one
// frame and leave 476 for the next call.
bool Encoder::add_sound(const std::int16_t* samples, std::size_t count, std::string& error) {
  State& s = *s_;
  s.pending.insert(s.pending.end(), samples, samples + count);
  while (s.pending.size() >= static_cast<std::size_t>(s.audio_frame_size)) {
    if (!s.send_sound(s.audio_frame_size, error)) return false;
  }
  return true;
}

// The order matters: the last sound, the frames still in the lanes, then the encoders' held-back
// packets must all reach the muxer before the trailer closes the file's structure.
bool Encoder::finish(std::string& error) {
  State& s = *s_;
  if (!s.pending.empty()) {
    const int left = static_cast<int>(s.pending.size());
    const bool small_last = (s.audio->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
    // An encoder that insists on full frames gets silence at the end: 476 samples left of 1024 are
    // followed by 548 zeros.
    if (!small_last) s.pending.resize(static_cast<std::size_t>(s.audio_frame_size), 0);
    if (!s.send_sound(small_last ? left : s.audio_frame_size, error)) return false;
  }
  if (!s.take_all_lanes(error)) return false;
  // With lanes the first video encoder was given no frames, so this only ends it; otherwise it
  // brings out the pictures still being held.
  if (!s.encode(s.video, s.video_stream, nullptr, error) ||
      !s.encode(s.audio, s.audio_stream, nullptr, error)) {
    return false;
  }
  int r = av_write_trailer(s.format);
  if (r < 0 || s.format->pb->error < 0) {
    error = av_error(r < 0 ? r : s.format->pb->error);
    return false;
  }
  avio_flush(s.format->pb);
  // Read before the close, which frees the I/O context and sets the pointer to null. A full disk
  // may first be noticed in this flush or in the close itself, so both results count.
  r = s.format->pb->error;
  const int closed = avio_closep(&s.format->pb);
  s.file_open = false;
  if (r < 0 || closed < 0) {
    error = av_error(r < 0 ? r : closed);
    return false;
  }
  return true;
}

// The old State's destructor joins the lanes and closes the file without a trailer; what was
// written so far stays on disk. The Encoder can then be opened again.
void Encoder::abandon() { s_ = std::make_unique<State>(); }

// Accepts PCM of 8 or 16 bits in one or two channels, and returns false with `out` empty for
// anything else. A valid file without samples is a success with an empty track.
bool wave_to_track(const std::uint8_t* wave, std::size_t size, std::vector<std::int16_t>& out) {
  out.clear();
  // Put together byte by byte, so neither the machine's byte order nor the alignment matters; the
  // caller must have checked that the bytes exist.
  auto u16 = [&](std::size_t at) { return static_cast<unsigned>(wave[at] | wave[at + 1] << 8); };
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(u16(at)) | static_cast<std::uint32_t>(u16(at + 2)) << 16;
  };
  if (wave == nullptr || size < 12 || std::memcmp(wave, "RIFF", 4) != 0 ||
      std::memcmp(wave + 8, "WAVE", 4) != 0) {
    return false;
  }
  unsigned channels = 0, rate = 0, bits = 0;
  const std::uint8_t* data = nullptr;
  std::size_t data_size = 0;
  for (std::size_t at = 12; at + 8 <= size;) {
    const std::size_t chunk = u32(at + 4);
    const std::size_t body = at + 8;
    // The loop condition guarantees body <= size, so the subtraction cannot wrap, while body +
    // chunk could where size_t has 32 bits. A chunk running past the end stops the walk, and what
    // was found before it decides.
    if (chunk > size - body) break;
    if (std::memcmp(wave + at, "fmt ", 4) == 0 && chunk >= 16) {
      if (u16(body) != 1) return false;  // PCM only
      channels = u16(body + 2);
      rate = u32(body + 4);
      bits = u16(body + 14);
    } else if (std::memcmp(wave + at, "data", 4) == 0) {
      data = wave + body;
      data_size = chunk;
    }
    // Chunks start at even offsets: one of 5 bytes is followed by a padding byte that its size
    // does not count.
    at = body + chunk + (chunk & 1);
  }
  if (data == nullptr || channels < 1 || channels > 2 || rate < 1000 || rate > 192000 ||
      (bits != 8 && bits != 16)) {
    return false;
  }
  // Mono 16-bit at the file's rate, then resampled.
  const std::size_t frame_bytes = channels * bits / 8;
  // Rounds down, so an incomplete frame at the end of the data is dropped.
  const std::size_t count = data_size / frame_bytes;
  std::vector<std::int16_t> mono(count);
  for (std::size_t i = 0; i < count; ++i) {
    int sum = 0;
    for (unsigned c = 0; c < channels; ++c) {
      const std::uint8_t* p = data + i * frame_bytes + c * bits / 8;
      // 8-bit samples are unsigned with silence at 128: 0 becomes -32768, 128 becomes 0 and 255
      // becomes 32512. The 16-bit ones need the cast to get their sign back.
      sum += bits == 8 ? (p[0] - 128) * 256 : static_cast<std::int16_t>(p[0] | p[1] << 8);
    }
    // The divisor must be signed, or a negative sum would be converted to a huge unsigned number
    // before the division.
    mono[i] = static_cast<std::int16_t>(sum / static_cast<int>(channels));
  }
  if (static_cast<int>(rate) == AUDIO_RATE || count == 0) {
    out = std::move(mono);
    return true;
  }
  SwrContext* swr = nullptr;
  AVChannelLayout layout = AV_CHANNEL_LAYOUT_MONO;
  if (swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_S16, AUDIO_RATE, &layout, AV_SAMPLE_FMT_S16,
                          static_cast<int>(rate), 0, nullptr) < 0 ||
      swr_init(swr) < 0) {
    swr_free(&swr);
    return false;
  }
  // The library's figure is an upper bound for the output, with some spare room for the drain
  // below; the real length is set at the end.
  out.resize(static_cast<std::size_t>(swr_get_out_samples(swr, static_cast<int>(count))) + 64);
  std::uint8_t* to = reinterpret_cast<std::uint8_t*>(out.data());
  const std::uint8_t* from = reinterpret_cast<const std::uint8_t*>(mono.data());
  int got = swr_convert(swr, &to, static_cast<int>(out.size()), &from, static_cast<int>(count));
  if (got >= 0) {
    std::uint8_t* tail = reinterpret_cast<std::uint8_t*>(out.data() + got);
    // The resampler holds back some samples while it waits for more input; a call with null input
    // brings them out, and without it the track would lose its end.
    const int more = swr_convert(swr, &tail, static_cast<int>(out.size()) - got, nullptr, 0);
    got = more < 0 ? more : got + more;
  }
  swr_free(&swr);
  if (got < 0) {
    out.clear();
    return false;
  }
  out.resize(static_cast<std::size_t>(got));
  return true;
}

}  // namespace murel::video
