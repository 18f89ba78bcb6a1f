#include "audio/sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/offline.h"
#include "tests/audio/signal.h"

namespace audio {
namespace {

using audiotest::frameOf;

constexpr double kStep = 60.0 / 72.0 / 2.0;
constexpr std::uint64_t kSeed = 7;

// One engine on a simulated clock. The session comes first: the engine holds
// references into it.
struct Rig {
  explicit Rig(bool audio = true, bool music = true)
      : session(audio), sound(session.output(), session.timers(), session.clock(), kSeed) {
    sound.setMusic(music);
  }
  const std::vector<float>& out() const { return session.recorded(); }
  double nowMs() const { return session.nowMs(); }

  OfflineSession session;
  Sound sound;
};

bool allSilent(const std::vector<float>& s, int from = 0, int to = -1) {
  return audiotest::peak(s, from, to) == 0.0f;
}

TEST(Sound, NothingSoundsBeforeTheFirstInput) {
  Rig rig(true, false);
  for (const std::string& name : Sound::effectNames())
    rig.sound.play(name, 1000);
  rig.sound.startMusic();
  rig.session.run(1);
  EXPECT_EQ(rig.sound.context(), nullptr);
  EXPECT_TRUE(allSilent(rig.out()));

  rig.sound.unlock();  // nothing requested before it comes out now
  rig.session.run(1);
  EXPECT_TRUE(allSilent(rig.out()));

  int from = static_cast<int>(rig.out().size());
  rig.sound.play("ui");
  rig.session.run(0.2);
  EXPECT_GT(audiotest::peak(rig.out(), from), 0.03f);
}

TEST(Sound, WithoutAudioEverythingIsQuietlyIgnored) {
  Rig rig(false);
  rig.sound.unlock();
  for (const std::string& name : Sound::effectNames())
    rig.sound.play(name, 1000);
  rig.sound.startMusic();
  rig.sound.setMusic(true);
  rig.session.run(1);
  rig.sound.unlock();
  EXPECT_EQ(rig.sound.context(), nullptr);
  EXPECT_FALSE(rig.sound.musicRunning());
  EXPECT_TRUE(allSilent(rig.out()));
}

TEST(Sound, ALostOutputIsSilentAndComesBackWithoutABacklog) {
  Rig rig;
  rig.sound.unlock();
  rig.session.run(1);
  rig.session.offline().setAvailable(false);
  int lostAt = static_cast<int>(rig.out().size());
  for (int i = 0; i < 20; ++i) {
    for (const std::string& name : Sound::effectNames())
      rig.sound.play(name, 1000);
    rig.session.run(0.1);
  }
  EXPECT_TRUE(allSilent(rig.out(), lostAt));
  EXPECT_LT(rig.sound.step(), 6);  // the stopped clock holds the music back

  rig.sound.setMusic(false);
  rig.session.offline().setAvailable(true);
  rig.sound.unlock();
  rig.session.run(1.5);  // the few notes queued before the loss play out
  int back = static_cast<int>(rig.out().size());
  rig.session.run(0.5);
  EXPECT_TRUE(allSilent(rig.out(), back));
  rig.sound.play("ui");
  rig.session.run(0.1);
  EXPECT_GT(audiotest::peak(rig.out(), back), 0.03f);
}

// Renders `first` at once and `second` after `gapMs`, music off.
std::vector<float> pair(const char* name, double first, double gapMs, double second) {
  Rig rig(true, false);
  rig.sound.unlock();
  rig.sound.play(name, first);
  rig.session.run(gapMs / 1000);
  if (second >= 0) rig.sound.play(name, second);
  rig.session.run(0.3);
  return rig.out();
}

TEST(Sound, ThrottlesHoldOffRepeatsOfTheSameEffect) {
  struct Case {
    const char* name;
    double first, gapMs, second;
    bool firstSounds, secondSounds;
  } cases[] = {
      {"hit", 3500, 20, 3500, true, false},  {"hit", 3500, 35, 3500, true, true},
      {"rail", 3000, 59, 3000, true, false}, {"rail", 3000, 60, 3000, true, true},
      {"rail", 120, 30, 3000, false, false},  // too soft to hear, still blocks
      {"rail", 120, 60, 3000, false, true},  {"rail", 121, 60, -1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.first) + " +" +
                 std::to_string(c.gapMs) + "ms");
    std::vector<float> both = pair(c.name, c.first, c.gapMs, c.second);
    std::vector<float> alone = pair(c.name, c.first, c.gapMs, -1);
    int gap = frameOf(c.gapMs / 1000);
    EXPECT_EQ(!allSilent(alone, 0, gap), c.firstSounds);
    if (c.secondSounds) {
      // Identical up to the second request, different from there on.
      EXPECT_TRUE(std::equal(both.begin(), both.begin() + gap, alone.begin()));
      EXPECT_GT(audiotest::peak(both, gap, gap + frameOf(0.02)), 0.05f);
      EXPECT_NE(both, alone);
    } else {
      EXPECT_EQ(both, alone);
    }
  }
}

TEST(Sound, CuePowerAboveOneSoundsLikeOne) {
  std::vector<float> one = pair("cue", 1, 100, -1);
  EXPECT_EQ(pair("cue", 5, 100, -1), one);
  EXPECT_NE(pair("cue", 0.5, 100, -1), one);
}

TEST(Sound, TonesHaveTheirPitchAndEnvelopePeak) {
  struct Case {
    const char* name;
    double fromHz, toHz, duration, peak;
  } cases[] = {
      {"ui", 740, 740, 0.05, 0.07},
      {"pick", 520, 700, 0.05, 0.06},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(true, false);
    rig.sound.unlock();
    rig.session.run(0.1);
    rig.sound.play(c.name);
    rig.session.run(0.2);
    const std::vector<float>& s = rig.out();
    int start = audiotest::firstAbove(s, 1e-7f);
    ASSERT_GE(start, frameOf(0.1));
    EXPECT_LE(start, frameOf(0.1) + 130);  // within one render step of the call

    // Mean frequency of the glide over each half, from the crossings.
    auto meanHz = [&](double a, double b) {
      if (c.fromHz == c.toHz) return c.fromHz;
      double r = std::log(c.toHz / c.fromHz);
      return c.fromHz * c.duration / r *
             (std::exp(r * b / c.duration) - std::exp(r * a / c.duration)) / (b - a);
    };
    int half = frameOf(c.duration / 2);
    EXPECT_NEAR(audiotest::zeroCrossingHz(s, start, start + half), meanHz(0, c.duration / 2),
                0.015 * c.toHz);
    EXPECT_NEAR(audiotest::zeroCrossingHz(s, start + half, start + 2 * half),
                meanHz(c.duration / 2, c.duration), 0.015 * c.toHz);

    // The envelope, through the master gain of 0.8: up from 0.0001 to the peak
    // at T + 0.01, down to 0.0001 at T + duration. It is sharp enough to put
    // the loudest crest within a millisecond of T + 0.01.
    auto envelope = [&](double t) {
      if (t < 0.01) return 0.8 * 0.0001 * std::pow(c.peak / 0.0001, t / 0.01);
      return 0.8 * c.peak * std::pow(0.0001 / c.peak, (t - 0.01) / (c.duration - 0.01));
    };
    int at = audiotest::peakIndex(s, start, start + frameOf(c.duration));
    EXPECT_NEAR(at - start, frameOf(0.01), frameOf(0.001));
    double crest = envelope(static_cast<double>(at - start) / 48000);
    EXPECT_NEAR(std::abs(s[at]), crest, crest * 0.03);
    for (double t : {0.005, 0.02, 0.03}) {  // no louder than the envelope anywhere
      int k = start + frameOf(t);
      double bound = std::max(envelope(t - 0.0005), envelope(t + 0.0005));
      EXPECT_LE(audiotest::peak(s, k - 24, k + 24), bound * 1.03) << t;
      EXPECT_GE(audiotest::peak(s, k - 24, k + 24), bound * 0.5) << t;
    }
    // The oscillator stops 0.02 s after the tone's duration.
    int stop = start + frameOf(c.duration + 0.02);
    EXPECT_GT(audiotest::peak(s, stop - frameOf(0.01), stop - 2), 0.0f);
    EXPECT_TRUE(allSilent(s, stop + 1));
  }
}

TEST(Sound, EffectsOffLeavesTheMusicPlaying) {
  Rig quiet, music;
  quiet.sound.setSound(false);
  for (Rig* rig : {&quiet, &music})
    rig->sound.unlock();
  for (int i = 0; i < 10; ++i) {
    for (const std::string& name : Sound::effectNames())
      quiet.sound.play(name, 2000);
    quiet.session.run(0.3);
    music.session.run(0.3);
  }
  EXPECT_EQ(quiet.out(), music.out());
  EXPECT_GT(audiotest::peak(music.out()), 0.05f);
}

constexpr int kChords[4][3] = {{57, 60, 64}, {62, 65, 69}, {55, 59, 62}, {60, 64, 67}};
constexpr int kArpeggio[8] = {0, 1, 2, 1, 2, 1, 0, 2};

double hz(int midi) {
  return 440 * std::pow(2.0, (midi - 69) / 12.0);
}

// Steps [first, last) of the loop, the first at time t0: each step's arpeggio
// note, the chord's note an octave up, is far louder than any other note of
// the four chords just after the step starts.
void expectArpeggio(const std::vector<float>& s, double t0, int first, int last) {
  const int notes[] = {67, 69, 71, 72, 74, 76, 77, 79, 81};
  for (int step = first; step < last; ++step) {
    const int* chord = kChords[(step / 8) % 4];
    int want = chord[kArpeggio[step % 8]] + 12;
    double at = t0 + (step - first) * kStep;
    int from = frameOf(at + 0.01), to = frameOf(at + 0.25);
    double power = audiotest::goertzel(s, from, to, hz(want));
    for (int other : notes) {
      if (other == want) continue;
      EXPECT_GT(power, 10 * audiotest::goertzel(s, from, to, hz(other)))
          << "step " << step << " note " << want << " against " << other;
    }
  }
}

TEST(Music, StartsAtTheFirstInputWithItsStepsAndChordsInOrder) {
  Rig rig;
  rig.session.run(0.5);  // time passes on the menu before any input
  rig.sound.unlock();
  EXPECT_TRUE(rig.sound.musicRunning());
  rig.session.run(2);
  rig.sound.unlock();  // later inputs leave the loop alone
  rig.session.run(25);
  const std::vector<float>& s = rig.out();
  const double t0 = static_cast<double>(rig.session.contextStart()) / 48000 + 0.1;

  int first = audiotest::firstAbove(s, 1e-7f);
  EXPECT_NEAR(first, frameOf(t0), 3);
  EXPECT_TRUE(allSilent(s, 0, first));

  // Every step starts a note out of near silence: the envelopes reach the
  // threshold 8 to 10 ms into their 10 ms rise.
  std::vector<int> starts = audiotest::onsets(s, 0.015f, 100);
  ASSERT_GE(starts.size(), 60u);
  for (size_t k = 0; k < 60; ++k) {
    double late = static_cast<double>(starts[k]) / 48000 - (t0 + k * kStep);
    EXPECT_GT(late, 0.005) << k;
    EXPECT_LT(late, 0.012) << k;
  }

  // Chords A minor, D minor, G major, C major, twice round: every step's
  // arpeggio note stands out from every other note of the four chords, and the
  // bass sounds its root two octaves down on even steps only.
  expectArpeggio(s, t0, 0, 64);
  for (int step = 0; step < 64; ++step) {
    double bass = hz(kChords[(step / 8) % 4][0] - 24);
    double at = t0 + step * kStep;
    double fresh = audiotest::goertzel(s, frameOf(at), frameOf(at + 0.15), bass);
    double before = audiotest::goertzel(s, frameOf(at - 0.15), frameOf(at), bass);
    if (step % 2 == 0) {
      EXPECT_GT(fresh, 30 * before) << "step " << step;
    } else {
      EXPECT_LT(fresh, before) << "step " << step;
    }
  }
}

TEST(Music, StopsAtOnceAndRestartsFromAMinor) {
  Rig rig;
  rig.sound.unlock();
  rig.session.run(5);  // into the D minor chord
  rig.sound.setMusic(false);
  EXPECT_FALSE(rig.sound.musicRunning());
  int stopped = static_cast<int>(rig.out().size());
  rig.session.run(2);
  // Notes already scheduled play out, then nothing.
  EXPECT_GT(audiotest::peak(rig.out(), stopped, stopped + frameOf(0.2)), 0.001f);
  EXPECT_TRUE(allSilent(rig.out(), stopped + frameOf(1.2)));

  rig.sound.setMusic(true);  // on again, as on the menu: still quiet
  rig.session.run(1);
  EXPECT_TRUE(allSilent(rig.out(), stopped + frameOf(1.2)));

  int restart = static_cast<int>(rig.out().size());
  rig.sound.startMusic();  // a match starts
  rig.session.run(3.5);
  const std::vector<float>& s = rig.out();
  EXPECT_NEAR(audiotest::firstAbove(s, 1e-7f, restart), restart + frameOf(0.1), 3);
  expectArpeggio(s, static_cast<double>(restart) / 48000 + 0.1, 0, 8);
}

TEST(Sound, EveryNodeIsFreedOnceItsSoundIsOver) {
  Rig rig;
  rig.sound.unlock();
  for (int i = 0; i < 30; ++i) {
    for (const std::string& name : Sound::effectNames())
      rig.sound.play(name, 1500);
    rig.session.run(0.04);
  }
  rig.sound.stopMusic();
  rig.session.run(2);
  Context* ctx = rig.sound.context();
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->liveNodes(), 4);  // the output and the three buses
  EXPECT_EQ(ctx->liveBuffers(), 0);
  for (float v : rig.out())
    ASSERT_TRUE(std::isfinite(v));
}

}  // namespace
}  // namespace audio
