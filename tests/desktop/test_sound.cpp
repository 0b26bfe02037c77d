// The sound player over SDL's disk audio driver, which records what the
// device plays: the embedded effects play whole, a new one cuts off the
// one playing, and without a device nothing plays and nothing fails.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "../support/files.h"
#include "platform/resources.h"
#include "platform/sdl/audio.h"

namespace murel::sdl {
namespace {

namespace fs = std::filesystem;

// The PCM bytes of a WAVE image.
std::string samples(int resource) {
  const Resource* r = find_embedded_resource(resource);
  if (r == nullptr) return "";
  return murel_support::wave_samples(std::string(reinterpret_cast<const char*>(r->data), r->size));
}

using murel_support::read_file;

class Sound : public ::testing::Test {
 protected:
  void SetUp() override {
    recording_ = fs::temp_directory_path() / ("murel-sound-" + std::to_string(getpid()) + ".raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", recording_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    fs::remove(recording_);
  }

  void play(SoundPlayer& player, int resource) {
    const Resource* r = find_embedded_resource(resource);
    ASSERT_NE(r, nullptr);
    player.play(r->data, r->size);
  }

  // What the device played, once it is closed.
  std::string recorded(std::unique_ptr<SoundPlayer>& player) {
    player.reset();
    return read_file(recording_);
  }

  static void wait_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  // Waits until the device has played `what` (the recording grows as it
  // plays, silence included); a hang is caught at 30 s.
  bool played_by_now(const std::string& what) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (read_file(recording_).find(what) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      wait_ms(20);
    }
    return true;
  }

  fs::path recording_;
};

TEST_F(Sound, ANewEffectCutsOffTheOnePlaying) {
  const std::string clear = samples(RESOURCE_WAVE_CLEAR);
  const std::string special = samples(RESOURCE_WAVE_SPECIAL);
  const std::string blip = samples(RESOURCE_WAVE_BLIP);
  ASSERT_GT(clear.size(), 16000u);
  ASSERT_GT(special.size(), 4000u);
  auto player = std::make_unique<SoundPlayer>();
  ASSERT_TRUE(player->open()) << SDL_GetError();

  // The special effect replaces the clear one at once: play does not wait
  // for the sound playing (were it to, the clear effect would be in the
  // recording whole, which the last check refuses).
  play(*player, RESOURCE_WAVE_CLEAR);
  play(*player, RESOURCE_WAVE_SPECIAL);
  // Played to its end when nothing follows; stop silences one playing.
  EXPECT_TRUE(played_by_now(special)) << "the special effect did not play whole";
  play(*player, RESOURCE_WAVE_BLIP);
  EXPECT_TRUE(played_by_now(blip)) << "the blip did not play whole";
  play(*player, RESOURCE_WAVE_CLEAR);
  player->stop();
  wait_ms(100);

  const std::string played = recorded(player);
  const std::size_t at = played.find(special);
  EXPECT_NE(at, std::string::npos) << "the special effect did not play whole";
  EXPECT_NE(played.find(blip, at == std::string::npos ? 0 : at), std::string::npos)
      << "the blip did not play whole after it";
  // Only what the device had taken before the cut (a buffer or two) of
  // the clear effect may have played.
  EXPECT_EQ(played.find(clear.substr(8192, 4096)), std::string::npos)
      << "the clear effect went on playing";
}

TEST_F(Sound, WithoutADeviceNothingPlaysAndNothingFails) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  SoundPlayer player;
  EXPECT_FALSE(player.open());
  play(player, RESOURCE_WAVE_CLEAR);
  player.stop();
  play(player, RESOURCE_WAVE_BLIP);
  EXPECT_FALSE(fs::exists(recording_));
}

}  // namespace
}  // namespace murel::sdl
