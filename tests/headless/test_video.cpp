// Video files of a run (--video): the lossless .mkv holds exactly the
// frames the screenshots show and its sound track starts each effect at its
// frame; the .mp4 of a recorded game has every frame, the run's length and
// the colours of the game, made from the player's real store without
// writing it; the desktop stays out of the picture; and every bad case
// ends with its message and exit code, never leaving a partial file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <thread>

#include "harness.h"

namespace murel_test {
namespace {

#ifdef MUREL_TEST_VIDEO

struct Command {
  int exit_code = -1;
  std::string out, err;
};

// Runs a shell command line, its standard output and error kept.
Command shell(const Sandbox& box, const std::string& line) {
  const fs::path out = box.dir() / "cmd.out", err = box.dir() / "cmd.err";
  const int status =
      std::system((line + " >" + quote(out.string()) + " 2>" + quote(err.string())).c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out), read_file(err)};
}

// ffprobe's view of a file: "stream.N.KEY" and "format.KEY" values.
std::map<std::string, std::string> probe(const Sandbox& box, const fs::path& file) {
  const Command c = shell(box,
                          "ffprobe -v error -count_packets -show_entries "
                          "stream=index,codec_name,pix_fmt,width,height,r_frame_rate,"
                          "nb_read_packets,duration,sample_rate,color_space,color_range "
                          "-of flat " +
                              quote(file.string()));
  std::map<std::string, std::string> found;
  for (const std::string& line : lines_of(c.out)) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string value = line.substr(eq + 1);
    if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
    std::string key = line.substr(0, eq);
    if (key.rfind("streams.stream.", 0) == 0) key = "stream." + key.substr(15);
    found[key] = value;
  }
  return found;
}

// Frames `which` (in order) of a video, decoded by ffmpeg to 8-bit RGB.
std::vector<std::string> decoded_frames(const Sandbox& box, const fs::path& file,
                                        const std::vector<int>& which, std::size_t frame_bytes) {
  std::string select;
  for (int n : which) select += (select.empty() ? "" : "+") + ("eq(n\\," + std::to_string(n) + ")");
  const fs::path raw = box.dir() / "frames.rgb";
  const Command c = shell(
      box, "ffmpeg -v error -y -i " + quote(file.string()) + " -vf " + quote("select=" + select) +
               " -fps_mode passthrough -f rawvideo -pix_fmt rgb24 " + quote(raw.string()));
  EXPECT_EQ(c.exit_code, 0) << c.err;
  const std::string all = read_file(raw);
  std::vector<std::string> frames;
  for (std::size_t at = 0; at + frame_bytes <= all.size(); at += frame_bytes) {
    frames.push_back(all.substr(at, frame_bytes));
  }
  return frames;
}

// A screenshot PNG as 8-bit RGB, each pixel made an n x n block.
std::string screenshot_rgb(const Sandbox& box, const fs::path& png, int n) {
  const fs::path raw = box.dir() / "shot.rgb";
  const Command c = shell(box, "ffmpeg -v error -y -i " + quote(png.string()) +
                                   " -f rawvideo -pix_fmt rgb24 " + quote(raw.string()));
  EXPECT_EQ(c.exit_code, 0) << c.err;
  const std::string rgb = read_file(raw);
  EXPECT_EQ(rgb.size(), 640u * 480u * 3u);
  if (n == 1 || rgb.size() != 640u * 480u * 3u) return rgb;
  std::string big(rgb.size() * n * n, '\0');
  for (int y = 0; y < 480 * n; ++y) {
    for (int x = 0; x < 640 * n; ++x) {
      std::memcpy(&big[(static_cast<std::size_t>(y) * 640 * n + x) * 3],
                  &rgb[(static_cast<std::size_t>(y / n) * 640 + x / n) * 3], 3);
    }
  }
  return big;
}

double psnr(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]);
    sum += d * d;
  }
  const double mse = sum / static_cast<double>(a.size());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

int number(const std::map<std::string, std::string>& p, const std::string& key) {
  auto it = p.find(key);
  return it == p.end() ? -1 : std::atoi(it->second.c_str());
}

// Temporary files a video left beside its name.
std::vector<std::string> leftovers(const fs::path& folder, const std::string& name) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string f = e.path().filename().string();
    if (f.rfind(name + ".", 0) == 0) found.push_back(f);
  }
  return found;
}

// The two screenshots of a short run are its frame 7 before the last and
// its last: the .mkv decodes to exactly those bytes, in 5:6:5 and in
// 8:8:8:8, each game pixel one pixel or a 2 x 2 block.
TEST(Video, LosslessFramesAreTheScreenshotsByteForByte) {
  const std::string script =
      "wait WAIT_START\nkey SPACE\nframes 30\nscreenshot a.png\nframes 7\nscreenshot b.png\n";
  for (const char* format : {"1", "3"}) {
    for (int scale : {1, 2}) {
      SCOPED_TRACE(std::string("format ") + format + " scale " + std::to_string(scale));
      Sandbox box;
      const fs::path video = box.dir() / "run.mkv";
      write_file(box.dir() / "s.txt", script);
      const Command run =
          shell(box, "cd " + quote(box.dir().string()) + " && " + quote(MUREL_BINARY) +
                         " --headless --script s.txt " + "--seed 5 --pixel-format " + format +
                         " --video run.mkv --video-scale " + std::to_string(scale));
      ASSERT_EQ(run.exit_code, 0) << run.err;
      const auto p = probe(box, video);
      EXPECT_EQ(p.at("stream.0.codec_name"), "ffv1");
      EXPECT_EQ(p.at("stream.0.pix_fmt"), "bgr0");
      EXPECT_EQ(number(p, "stream.0.width"), 640 * scale);
      EXPECT_EQ(p.at("stream.1.codec_name"), "flac");
      const int frames = number(p, "stream.0.nb_read_packets");
      ASSERT_GT(frames, 37);
      const std::size_t bytes = 640u * 480u * 3u * scale * scale;
      const auto decoded = decoded_frames(box, video, {frames - 8, frames - 1}, bytes);
      ASSERT_EQ(decoded.size(), 2u);
      EXPECT_TRUE(decoded[0] == screenshot_rgb(box, box.dir() / "a.png", scale));
      EXPECT_TRUE(decoded[1] == screenshot_rgb(box, box.dir() / "b.png", scale));
      EXPECT_NE(decoded[0], decoded[1]);
    }
  }
}

// Each effect of the event log starts in the FLAC track within one frame
// of the frame it was played at (the effects here follow silence).
TEST(Video, TheSoundTrackStartsEachEffectAtItsFrame) {
  Sandbox box;
  const fs::path video = box.dir() / "game.mkv";
  const Outcome run = run_murel(box, table_game_script(20, "ALICE"),
                                {"--seed", "7", "--video", video.string(), "--video-scale", "1"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const fs::path pcm = box.dir() / "sound.pcm";
  const Command decode =
      shell(box, "ffmpeg -v error -y -i " + quote(video.string()) +
                     " -map 0:a -f s16le -ac 1 -ar 48000 " + quote(pcm.string()));
  ASSERT_EQ(decode.exit_code, 0) << decode.err;
  const std::string bytes = read_file(pcm);
  std::vector<int> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                           static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  }
  constexpr int PER_FRAME = 48000 / 60;
  int checked = 0;
  for (const std::string& line : lines_of(run.log)) {
    const std::size_t space = line.find(' ');
    if (line.compare(space + 1, 6, "sound ") != 0 || line.find("stop") != std::string::npos) {
      continue;
    }
    // Logged with the frames stepped so far: the frame it sounds with is
    // the one that step presents.
    const int expected = (std::stoi(line.substr(0, space)) - 1) * PER_FRAME;
    ASSERT_LT(expected + PER_FRAME, static_cast<int>(samples.size()));
    int onset = -1;
    for (int i = expected - 3 * PER_FRAME; i < expected + 3 * PER_FRAME; ++i) {
      if (std::abs(samples[i]) > 300) {
        onset = i;
        break;
      }
    }
    EXPECT_LE(std::abs(onset - expected), PER_FRAME) << line;
    ++checked;
  }
  EXPECT_GE(checked, 3) << run.log;
}

// A recorded game that entered the table, made into an .mp4 from the
// player's own store (found through XDG_CONFIG_HOME, with --headless),
// with three screenshots taken in the same run.
TEST(Video, AnMp4OfATableEntryHasEveryFrameAndTheGamesColours) {
  Sandbox box;
  const Outcome game = run_murel(box, table_game_script(20, "ALICE"), {"--seed", "7"});
  ASSERT_EQ(game.exit_code, 0) << game.err;
  const fs::path store = box.dir() / "xdg" / "Vantoril";
  fs::create_directories(store.parent_path());
  fs::copy(box.config(), store, fs::copy_options::recursive);
  std::string recorded;
  for (const auto& e : fs::directory_iterator(store / "replays")) recorded = read_file(e.path());
  const std::size_t end_line = recorded.find("\nend ");
  ASSERT_NE(end_line, std::string::npos);
  const int end_frame = std::stoi(recorded.substr(recorded.find(' ', end_line + 5) + 1));
  auto listing = [&] {
    std::string all;
    for (const auto& e : fs::recursive_directory_iterator(store)) {
      all += e.path().string() + "\n" + (e.is_regular_file() ? read_file(e.path()) : "");
    }
    return all;
  };
  const std::string before = listing();

  write_file(box.dir() / "s.txt",
             "frames 200\nscreenshot a.png\nframes 300\nscreenshot b.png\nframes 300\n"
             "screenshot c.png\n");
  const fs::path video = box.dir() / "best.mp4";
  const Command run = shell(
      box, "cd " + quote(box.dir().string()) +
               " && env -u HOME XDG_CONFIG_HOME=" + quote((box.dir() / "xdg").string()) + " " +
               quote(MUREL_BINARY) + " --headless --replay 1 --script s.txt --video best.mp4");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.err.find("ended as it was recorded"), std::string::npos) << run.err;
  const std::string last = lines_of(run.err).back();
  EXPECT_NE(last.find("best.mp4"), std::string::npos) << last;
  EXPECT_NE(last.find(" seconds"), std::string::npos) << last;
  EXPECT_EQ(listing(), before) << "the store or its replays were written";

  const auto p = probe(box, video);
  EXPECT_EQ(p.at("stream.0.codec_name"), "h264");
  EXPECT_EQ(p.at("stream.0.pix_fmt"), "yuv420p");
  EXPECT_EQ(p.at("stream.0.color_space"), "bt709");
  EXPECT_EQ(p.at("stream.0.color_range"), "tv");
  EXPECT_EQ(number(p, "stream.0.width"), 1280);
  EXPECT_EQ(p.at("stream.0.r_frame_rate"), "60/1");
  EXPECT_EQ(p.at("stream.1.codec_name"), "aac");
  EXPECT_EQ(number(p, "stream.0.nb_read_packets"), end_frame);
  EXPECT_NEAR(std::stod(p.at("stream.0.duration")), end_frame / 60.0, 1e-3);
  const std::string file = read_file(video);
  EXPECT_LT(file.find("moov"), file.find("mdat")) << "the index is not at the front";

  const auto decoded = decoded_frames(box, video, {199, 499, 799}, 1280u * 960u * 3u);
  ASSERT_EQ(decoded.size(), 3u);
  const char* shots[] = {"a.png", "b.png", "c.png"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_GE(psnr(decoded[i], screenshot_rgb(box, box.dir() / shots[i], 2)), 40.0) << shots[i];
  }
}

// .webm at a lower rate: every other frame of a 60 Hz run, as long.
TEST(Video, AWebmAtALowerRateDropsFramesEvenly) {
  Sandbox box;
  const fs::path video = box.dir() / "clip.webm";
  const Outcome run = run_murel(box, "wait WAIT_START\nframes 99\n",
                                {"--video", video.string(), "--video-fps", "30"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Every frame stepped was presented, up to the window's end.
  const std::string destroy = run.log.substr(0, run.log.find(" destroy"));
  const int presented = std::stoi(destroy.substr(destroy.rfind('\n') + 1));
  const auto p = probe(box, video);
  EXPECT_EQ(p.at("stream.0.codec_name"), "vp9");
  EXPECT_EQ(p.at("stream.1.codec_name"), "opus");
  EXPECT_EQ(p.at("stream.0.r_frame_rate"), "30/1");
  EXPECT_EQ(number(p, "stream.0.nb_read_packets"), (presented + 1) / 2);
  EXPECT_GT(presented, 400);
}

// With --video the desktop photo is the plain background, unless
// --desktop names the one picture to show.
TEST(Video, TheDesktopIsThePlainBackgroundUnlessAPictureIsNamed) {
  Sandbox box;
  const std::string shot =
      "wait WAIT_START\nframes 3\nscreenshot " + (box.dir() / "shot.png").string() + "\n";
  auto screenshot = [&](const std::string& script, std::vector<std::string> args) {
    args.insert(args.end(), {"--seed", "3"});  // the same animation in every run
    EXPECT_EQ(run_murel(box, script, args).exit_code, 0);
    return read_file(box.dir() / "shot.png");
  };
  const std::string video = (box.dir() / "v.mkv").string();
  const std::string photo = screenshot(shot, {});
  const std::string plain = screenshot("desktop-size 1280 1024\n" + shot, {});
  ASSERT_NE(photo, plain);
  EXPECT_TRUE(screenshot(shot, {"--video", video}) == plain);
  EXPECT_TRUE(screenshot("desktop-size 1280 1024\n" + shot, {"--video", video}) == plain);

  const fs::path picture = box.dir() / "desk.ppm";
  std::string ppm = "P6\n800 600\n255\n";
  for (int i = 0; i < 800 * 600; ++i) ppm += {static_cast<char>(i % 251), '\x40', '\x90'};
  write_file(picture, ppm);
  EXPECT_TRUE(screenshot(shot, {"--video", video, "--desktop", picture.string()}) ==
              screenshot(shot, {"--desktop", picture.string()}));
}

// Bad cases: a clear message and the documented exit code; an existing
// file of the name is replaced only by a whole video, and nothing of a
// failed one is left.
TEST(Video, BadCasesSayWhatIsWrongAndLeaveNoPartialFile) {
  Sandbox box;
  const Outcome game = run_murel(box, table_game_script(20, "ALICE") + "dump -\n", {"--seed", "7"});
  ASSERT_EQ(game.exit_code, 0) << game.err;
  const std::string old_video = "an older video";
  const fs::path out = box.dir() / "out.mp4";
  write_file(box.dir() / "file", "");
  const struct {
    std::vector<std::string> args;
    int exit_code;
    const char* says;
  } cases[] = {
      {{"--video", "out.avi"}, 2, ".mp4, .webm or .mkv"},
      {{"--video", "out.mp4", "--record", "r.txt"}, 2, "--record"},
      {{"--video", "out.mp4", "--scale", "2"}, 2, "--video-scale"},
      {{"--video", "out.mp4", "--video-scale", "5"}, 2, "--video-scale"},
      {{"--video-fps", "30"}, 2, "goes with --video"},
      {{"--video", (box.dir() / "missing" / "out.mp4").string()}, 2, "cannot write the video"},
      {{"--video", (box.dir() / "file" / "out.mp4").string()}, 2, "cannot write the video"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    write_file(out, old_video);
    const Outcome run = run_murel(box, "frames 5\n", c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.log, "") << "the run started";
    EXPECT_EQ(read_file(out), old_video);
  }

  // The disk filling up (a file size limit): exit 5 naming the file.
  write_file(out, old_video);
  const std::string base = quote(MUREL_BINARY) + " --headless --config-dir " +
                           quote(box.config().string()) + " --replay 1 --video " +
                           quote(out.string());
  const Command full = shell(box, "trap '' XFSZ; ulimit -f 64; exec " + base);
  EXPECT_EQ(full.exit_code, 5) << full.err;
  EXPECT_NE(full.err.find("cannot write " + out.string() + ": File too large"), std::string::npos)
      << full.err;
  EXPECT_EQ(read_file(out), old_video);
  EXPECT_EQ(leftovers(box.dir(), "out.mp4"), std::vector<std::string>{});

  // A replay that ends otherwise than its record (one point more in it
  // than this build scores): the video is kept, exit 4.
  fs::path replay;
  for (const auto& e : fs::directory_iterator(box.config() / "replays")) replay = e.path();
  std::string text = read_file(replay);
  const json entry = game.dumps.at(0)["high_scores"][0];
  const std::uint32_t score = entry["score"].get<std::uint32_t>();
  const std::uint32_t crc = entry["crc"].get<std::uint32_t>();
  const std::size_t line_end = text.find('\n', text.find("\nrecord ") + 1);
  std::string record_line = text.substr(0, line_end);
  const std::string score_text = " " + std::to_string(score) + " ";
  record_line.replace(record_line.find(score_text), score_text.size(),
                      " " + std::to_string(score + 1) + " ");
  const std::string crc_text = std::to_string(crc);
  record_line.replace(record_line.rfind(crc_text), crc_text.size(),
                      std::to_string(crc ^ score ^ (score + 1)));
  write_file(box.dir() / "other.replay", record_line + text.substr(line_end));
  const Outcome differs = run_murel(
      box, "", {"--replay", (box.dir() / "other.replay").string(), "--video", out.string()});
  EXPECT_EQ(differs.exit_code, 4) << differs.err;
  EXPECT_NE(differs.err.find("differs from its record"), std::string::npos) << differs.err;
  EXPECT_GT(number(probe(box, out), "stream.0.nb_read_packets"), 100);

  // A signal: the run ends, the temporary file goes, the old video stays.
  write_file(out, old_video);
  const fs::path script = box.dir() / "endless.txt";
  write_file(script, "frames 100000000\n");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    const std::string endless = quote(MUREL_BINARY) + " --headless --script " +
                                quote(script.string()) + " --video " + quote(out.string());
    ::execl("/bin/sh", "sh", "-c", ("exec " + endless).c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Until the first frames are in the temporary file.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool writing = false;
  while (!writing && std::chrono::steady_clock::now() < deadline) {
    for (const std::string& f : leftovers(box.dir(), "out.mp4")) {
      std::error_code ec;
      if (fs::file_size(box.dir() / f, ec) > 0) writing = true;
    }
    if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(child, SIGINT);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(writing);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_file(out), old_video);
  EXPECT_EQ(leftovers(box.dir(), "out.mp4"), std::vector<std::string>{});
}

#else

TEST(Video, ABuildWithoutVideoSaysSo) {
  Sandbox box;
  const Outcome run = run_murel(box, "frames 5\n", {"--video", (box.dir() / "v.mp4").string()});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.err.find("no video support"), std::string::npos) << run.err;
}

#endif

}  // namespace
}  // namespace murel_test
