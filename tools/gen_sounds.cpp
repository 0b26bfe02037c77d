// Writes the three sound effects as RIFF WAVE files (PCM, mono, 22050 Hz,
// 16-bit), each of the exact length the game's sound table expects:
//   blip.wav      5466 bytes  a soft falling blip for block moves
//   clear.wav    22918 bytes  a rising bell arpeggio for a removal pass
//   special.wav  20928 bytes  a brighter sparkle with a sweep for a special block
// Usage: gen_sounds OUT_DIR
//
// Every sound rises from silence over a few milliseconds and fades back to
// exact silence, so nothing clicks; peaks are normalised well below full
// scale.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "common/image.h"

using namespace murel::tools;

namespace {

constexpr double kRate = 22050;
constexpr double kTau = 2 * std::numbers::pi;

using Samples = std::vector<double>;

size_t samples_for(size_t file_bytes) { return (file_bytes - 44) / 2; }

// Raised-cosine ramp from 0 to 1 over `len` seconds.
double ramp(double t, double len) {
  return t >= len ? 1.0 : 0.5 - 0.5 * std::cos(std::numbers::pi * t / len);
}

// A struck note: partials with their own decay, a short attack.
void bell(Samples& out, double start, double freq, double amp, double decay,
          double attack = 0.003) {
  struct Partial {
    double ratio, gain, decay_scale;
  };
  static const Partial partials[] = {
      {1.0, 1.0, 1.0}, {2.0, 0.32, 0.6}, {3.0, 0.12, 0.4}, {4.16, 0.06, 0.3}};
  const size_t first = static_cast<size_t>(start * kRate);
  for (size_t i = first; i < out.size(); ++i) {
    const double t = (i - first) / kRate;
    double v = 0;
    for (const Partial& p : partials) {
      if (freq * p.ratio > 0.45 * kRate) continue;  // would fold back below the Nyquist limit
      v += p.gain * std::exp(-t / (decay * p.decay_scale)) * std::sin(kTau * freq * p.ratio * t);
    }
    out[i] += amp * ramp(t, attack) * v;
  }
}

// Fade in over `in` seconds, out over the last `out_len` seconds, reaching
// exactly zero at the last sample; then scale the peak to `peak`.
void finish(Samples& s, double in, double out_len, double peak) {
  const size_t n = s.size();
  for (size_t i = 0; i < n; ++i) {
    const double t = i / kRate;
    const double to_end = (n - 1 - i) / kRate;
    s[i] *= ramp(t, in) * ramp(to_end, out_len);
  }
  double max = 0;
  for (double v : s) max = std::max(max, std::abs(v));
  if (max > 0)
    for (double& v : s) v *= peak / max;
}

Samples blip() {
  Samples s(samples_for(5466));
  double phase = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const double t = i / kRate;
    const double freq = 880 + 520 * std::exp(-t / 0.018);  // a quick drop in pitch
    phase += kTau * freq / kRate;
    s[i] = std::exp(-t / 0.035) * (std::sin(phase) + 0.18 * std::sin(2 * phase));
  }
  finish(s, 0.002, 0.03, 0.42);
  return s;
}

Samples clear() {
  Samples s(samples_for(22918));
  // C6 E6 G6 C7, then a soft C6 + G6 under the last note.
  const double notes[] = {1046.50, 1318.51, 1567.98, 2093.00};
  for (int k = 0; k < 4; ++k) bell(s, 0.065 * k, notes[k], k == 3 ? 1.0 : 0.8, 0.16 + 0.04 * k);
  bell(s, 0.195, 523.25, 0.45, 0.25, 0.01);
  bell(s, 0.195, 783.99, 0.3, 0.22, 0.01);
  finish(s, 0.002, 0.08, 0.70);
  return s;
}

Samples special() {
  Samples s(samples_for(20928));
  // A glide upward under fast bright bell notes (G6 B6 D7 G7 B7), with a
  // gentle tremolo for sparkle.
  double phase = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const double t = i / kRate;
    const double freq = 660 * std::pow(2.0, std::min(t, 0.30) / 0.30 * 1.5);
    phase += kTau * freq / kRate;
    const double env = ramp(t, 0.02) * std::exp(-t / 0.22);
    s[i] += 0.35 * env * (std::sin(phase) + 0.25 * std::sin(3 * phase));
  }
  const double notes[] = {1567.98, 1975.53, 2349.32, 3135.96, 3951.07};
  for (int k = 0; k < 5; ++k) bell(s, 0.045 * k, notes[k], 0.75, 0.10 + 0.03 * k, 0.002);
  for (size_t i = 0; i < s.size(); ++i)
    s[i] *= 1.0 - 0.25 * (0.5 - 0.5 * std::cos(kTau * 14 * i / kRate));
  finish(s, 0.002, 0.08, 0.70);
  return s;
}

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(v & 255);
  out.push_back((v >> 8) & 255);
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

void write_wave(const std::string& path, const Samples& s) {
  const std::uint32_t data = static_cast<std::uint32_t>(s.size() * 2);
  std::vector<std::uint8_t> out;
  for (char c : std::string("RIFF")) out.push_back(static_cast<std::uint8_t>(c));
  put32(out, 36 + data);
  for (char c : std::string("WAVEfmt ")) out.push_back(static_cast<std::uint8_t>(c));
  put32(out, 16);
  put16(out, 1);          // PCM
  put16(out, 1);          // mono
  put32(out, 22050);      // samples per second
  put32(out, 22050 * 2);  // bytes per second
  put16(out, 2);          // bytes per sample frame
  put16(out, 16);         // bits per sample
  for (char c : std::string("data")) out.push_back(static_cast<std::uint8_t>(c));
  put32(out, data);
  for (double v : s) {
    const long q = std::lround(std::clamp(v, -1.0, 1.0) * 32767.0);
    put16(out,
          static_cast<std::uint32_t>(static_cast<std::uint16_t>(static_cast<std::int16_t>(q))));
  }
  write_file(path, out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
    return 2;
  }
  const std::string out = argv[1];
  try {
    write_wave(out + "/blip.wav", blip());
    write_wave(out + "/clear.wav", clear());
    write_wave(out + "/special.wav", special());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gen_sounds: %s\n", e.what());
    return 1;
  }
  return 0;
}
