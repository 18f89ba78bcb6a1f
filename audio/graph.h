// A small audio graph with the behaviour of the Web Audio nodes the sound
// engine uses. The interface thread builds and schedules through cheap
// handles; every change travels as a command to the rendering side, which
// owns the node states, mixes without locks or allocation, and frees each
// node by itself once it has ended.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/biquad.h"
#include "audio/param.h"
#include "audio/ring.h"
#include "audio/wavetable.h"

namespace audio {

class Context;

// Nodes held by their owner live as long as the context; the others end and
// are freed once their sound is over (sources after they stop, the rest once
// every input has ended).
enum class Keep : std::uint8_t { whilePlaying, always };

struct ContextOptions {
  double sampleRate = 48000;
  int maxNodes = 512;
  int maxBuffers = 32;
  double maxBufferSeconds = 0.5;
  int commandCapacity = 8192;
};

class AudioParamRef {
 public:
  void setValue(double value) const;
  void setValueAtTime(double value, double time) const;
  void exponentialRampToValueAtTime(double value, double time) const;

 private:
  friend class AudioNode;
  AudioParamRef(Context* ctx, int node, int which) : ctx_(ctx), node_(node), which_(which) {}
  Context* ctx_;
  int node_;
  int which_;
};

class AudioNode {
 public:
  AudioNode() = default;
  bool valid() const { return ctx_ != nullptr && id_ >= 0; }
  // One output per node; a second connect is ignored.
  void connect(const AudioNode& destination) const;

 protected:
  friend class Context;
  AudioNode(Context* ctx, int id) : ctx_(ctx), id_(id) {}
  AudioParamRef param(int which) const { return {ctx_, id_, which}; }
  void startAt(double when) const;
  void stopAt(double when) const;

  Context* ctx_ = nullptr;
  int id_ = -1;
};

class GainNode : public AudioNode {
 public:
  using AudioNode::AudioNode;
  GainNode() = default;
  AudioParamRef gain() const { return param(0); }
};

class OscillatorNode : public AudioNode {
 public:
  using AudioNode::AudioNode;
  OscillatorNode() = default;
  void setType(Wave wave) const;
  AudioParamRef frequency() const { return param(0); }
  void start(double when = 0) const { startAt(when); }
  void stop(double when = 0) const { stopAt(when); }
};

// A mono sample buffer at the context's rate, filled by the interface thread
// before a buffer source takes it.
class AudioBuffer {
 public:
  AudioBuffer() = default;
  bool valid() const { return data_ != nullptr; }
  float* data() const { return data_; }
  int length() const { return length_; }

 private:
  friend class Context;
  friend class BufferSourceNode;
  AudioBuffer(float* data, int length, int index) : data_(data), length_(length), index_(index) {}
  float* data_ = nullptr;
  int length_ = 0;
  int index_ = -1;
};

class BufferSourceNode : public AudioNode {
 public:
  using AudioNode::AudioNode;
  BufferSourceNode() = default;
  // The source takes the buffer; it returns to the pool when the source ends.
  void setBuffer(const AudioBuffer& buffer) const;
  void start(double when = 0) const { startAt(when); }
  void stop(double when = 0) const { stopAt(when); }
};

class BandpassFilterNode : public AudioNode {
 public:
  using AudioNode::AudioNode;
  BandpassFilterNode() = default;
  AudioParamRef frequency() const { return param(0); }
  AudioParamRef Q() const { return param(1); }
};

class Context {
 public:
  static constexpr int kQuantum = 128;  // frames per render step

  explicit Context(const ContextOptions& options = {});
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // --- interface thread ---
  double sampleRate() const { return rate_; }
  // Seconds of the sample clock: the start of the next render step.
  double currentTime() const;
  AudioNode destination() const { return {const_cast<Context*>(this), 0}; }

  // Invalid handles (pool exhausted, buffer too long) make every call a no-op.
  GainNode createGain(Keep keep = Keep::whilePlaying);
  OscillatorNode createOscillator();
  BufferSourceNode createBufferSource();
  BandpassFilterNode createBandpassFilter(Keep keep = Keep::whilePlaying);
  AudioBuffer createBuffer(int length);

  // Hands the calls made since the last commit to the renderer as one group.
  // When they did not all fit, the whole group is dropped and its nodes and
  // buffers return to the pools.
  void commit();

  // Nodes and buffers in use, as last reported by the renderer.
  int liveNodes();
  int liveBuffers();

  // --- rendering thread (the device callback, or the caller when offline) ---
  // Interleaved, the mono mix copied to every channel.
  void render(float* out, int frames, int channels = 1);

 private:
  friend class AudioNode;
  friend class AudioParamRef;
  friend class OscillatorNode;
  friend class BufferSourceNode;

  enum class Kind : std::uint8_t { free, destination, gain, oscillator, bufferSource, bandpass };

  struct Command {
    enum class Type : std::uint8_t {
      create,
      connect,
      setValue,
      setValueAtTime,
      expRamp,
      setWave,
      setBuffer,
      start,
      stop
    };
    Type type;
    std::uint8_t a = 0;  // kind, param, wave or keep
    std::uint8_t b = 0;
    int node = -1;
    int target = -1;  // destination node or buffer index
    double time = 0;
    double value = 0;
  };

  struct Released {
    int node = -1;
    int buffer = -1;
  };

  struct Node {
    Kind kind = Kind::free;
    Keep keep = Keep::whilePlaying;
    int output = -1;
    int firstInput = -1;
    int nextSibling = -1;
    bool hadInput = false;
    bool finished = false;
    bool silent = true;
    AudioParam params[2];
    Wave wave = Wave::sine;
    double phase = 0;
    std::int64_t startFrame = -1;  // -1: not started
    std::int64_t stopFrame = INT64_MAX;
    int buffer = -1;
    int bufferLength = 0;
    BiquadState filter;
    float* out = nullptr;
  };

  void send(const Command& command);
  int allocateNode(Kind kind, Keep keep);
  void reclaim();

  void renderQuantum();
  void apply(const Command& command);
  void renderNode(int id);
  void renderOscillator(Node& node);
  void renderBufferSource(Node& node);
  void mixInputs(Node& node);
  void release(int id);
  std::int64_t frameAt(double time) const;

  double rate_;
  int bufferCapacity_;

  // Interface side.
  std::vector<int> freeNodes_, freeBuffers_;
  std::vector<int> batchNodes_, batchBuffers_;
  bool batchFailed_ = false;
  Ring<Command> commands_;
  Ring<Released> released_;

  // Rendering side.
  std::vector<Node> nodes_;
  std::vector<float> blocks_;  // kQuantum floats per node
  // bufferCapacity_ floats per buffer, left unwritten until a buffer is made:
  // pages no sound has used never become resident.
  std::unique_ptr<float[]> buffers_;
  std::vector<float> scratch_;  // parameter values of one quantum
  std::vector<float> scratch2_;
  std::int64_t frame_ = 0;
  int position_ = kQuantum;  // read position in the destination's block
  std::atomic<std::int64_t> clock_{0};
  std::atomic<int> liveNodes_{1};
  std::atomic<int> liveBuffers_{0};
};

}  // namespace audio
