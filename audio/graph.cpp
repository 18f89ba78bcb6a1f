/*
 * Runs a tree of sound nodes across two threads. Handle calls become commands in a ring, and
 * commit() either publishes the batch or undoes it. At the start of each 128-frame step the
 * rendering side applies the published commands, then renders recursively from node 0, mixing a
 * node's inputs before shaping their sum. Finished nodes are unlinked, and their ids and buffers
 * go back through a second ring, which the interface side empties when it next allocates. The free
 * lists and batch lists belong to the interface side alone, the node table to the renderer once
 * constructed.
 */
#include "audio/graph.h"

#include <algorithm>
#include <cmath>

namespace audio {

// --- handles ---

void AudioParamRef::setValue(double value) const {
  if (ctx_ && node_ >= 0) {
    ctx_->send({Context::Command::Type::setValue, static_cast<std::uint8_t>(which_), 0, node_, -1,
                0, value});
  }
}

void AudioParamRef::setValueAtTime(double value, double time) const {
  if (ctx_ && node_ >= 0) {
    ctx_->send({Context::Command::Type::setValueAtTime, static_cast<std::uint8_t>(which_), 0, node_,
                -1, time, value});
  }
}

void AudioParamRef::exponentialRampToValueAtTime(double value, double time) const {
  if (ctx_ && node_ >= 0) {
    ctx_->send({Context::Command::Type::expRamp, static_cast<std::uint8_t>(which_), 0, node_, -1,
                time, value});
  }
}

void AudioNode::connect(const AudioNode& destination) const {
  if (valid() && destination.valid() && destination.ctx_ == ctx_) {
    ctx_->send({Context::Command::Type::connect, 0, 0, id_, destination.id_, 0, 0});
  }
}

void AudioNode::startAt(double when) const {
  if (valid()) ctx_->send({Context::Command::Type::start, 0, 0, id_, -1, when, 0});
}

void AudioNode::stopAt(double when) const {
  if (valid()) ctx_->send({Context::Command::Type::stop, 0, 0, id_, -1, when, 0});
}

void OscillatorNode::setType(Wave wave) const {
  if (valid()) {
    ctx_->send(
        {Context::Command::Type::setWave, static_cast<std::uint8_t>(wave), 0, id_, -1, 0, 0});
  }
}

void BufferSourceNode::setBuffer(const AudioBuffer& buffer) const {
  if (valid() && buffer.valid()) {
    ctx_->send({Context::Command::Type::setBuffer, 0, 0, id_, buffer.index_, 0,
                static_cast<double>(buffer.length_)});
  }
}

// --- interface side ---

Context::Context(const ContextOptions& options)
    : rate_(options.sampleRate),
      bufferCapacity_(static_cast<int>(std::ceil(options.sampleRate * options.maxBufferSeconds))),
      commands_(static_cast<size_t>(options.commandCapacity)),
      released_(static_cast<size_t>(options.maxNodes + options.maxBuffers)),
      nodes_(static_cast<size_t>(options.maxNodes)),
      blocks_(static_cast<size_t>(options.maxNodes) * kQuantum, 0.0f),
      buffers_(std::make_unique_for_overwrite<float[]>(static_cast<size_t>(options.maxBuffers) *
                                                       bufferCapacity_)),
      scratch_(kQuantum),
      scratch2_(kQuantum) {
  WaveTables::get();  // built here rather than on the rendering thread
  // Pushed from high to low so that pop_back hands out 1 first. Id 0 is the destination and never
  // enters the pool.
  for (int i = options.maxNodes - 1; i >= 1; --i)
    freeNodes_.push_back(i);
  for (int i = options.maxBuffers - 1; i >= 0; --i)
    freeBuffers_.push_back(i);
  batchNodes_.reserve(64);
  batchBuffers_.reserve(8);
  for (size_t i = 0; i < nodes_.size(); ++i)
    nodes_[i].out = &blocks_[i * kQuantum];
  nodes_[0].kind = Kind::destination;
  nodes_[0].keep = Keep::always;
}

Context::~Context() = default;

double Context::currentTime() const {
  return static_cast<double>(clock_.load(std::memory_order_acquire)) / rate_;
}

void Context::send(const Command& command) {
  // One lost command spoils the whole batch: commit() then rolls back the others too, even those
  // pushed later.
  if (!commands_.push(command)) batchFailed_ = true;
}

void Context::reclaim() {
  released_.drain([this](const Released& r) {
    if (r.node >= 0) freeNodes_.push_back(r.node);
    if (r.buffer >= 0) freeBuffers_.push_back(r.buffer);
  });
}

// The id is noted in batchNodes_ so that a failed commit can return it. An empty pool fails the
// batch as well, so a sound is never started with a node missing.
int Context::allocateNode(Kind kind, Keep keep) {
  reclaim();
  if (freeNodes_.empty()) {
    batchFailed_ = true;
    return -1;
  }
  int id = freeNodes_.back();
  freeNodes_.pop_back();
  batchNodes_.push_back(id);
  send({Command::Type::create, static_cast<std::uint8_t>(kind), static_cast<std::uint8_t>(keep), id,
        -1, 0, 0});
  return id;
}

GainNode Context::createGain(Keep keep) {
  int id = allocateNode(Kind::gain, keep);
  return id < 0 ? GainNode() : GainNode(this, id);
}

OscillatorNode Context::createOscillator() {
  int id = allocateNode(Kind::oscillator, Keep::whilePlaying);
  return id < 0 ? OscillatorNode() : OscillatorNode(this, id);
}

BufferSourceNode Context::createBufferSource() {
  int id = allocateNode(Kind::bufferSource, Keep::whilePlaying);
  return id < 0 ? BufferSourceNode() : BufferSourceNode(this, id);
}

BandpassFilterNode Context::createBandpassFilter(Keep keep) {
  int id = allocateNode(Kind::bandpass, keep);
  return id < 0 ? BandpassFilterNode() : BandpassFilterNode(this, id);
}

AudioBuffer Context::createBuffer(int length) {
  reclaim();
  // Unlike a missing node, a refused buffer does not fail the batch: setBuffer ignores the invalid
  // handle, and a started source without a buffer ends at its start time.
  if (length <= 0 || length > bufferCapacity_ || freeBuffers_.empty()) return {};
  int index = freeBuffers_.back();
  freeBuffers_.pop_back();
  batchBuffers_.push_back(index);
  float* data = &buffers_[static_cast<size_t>(index) * bufferCapacity_];
  std::fill(data, data + length, 0.0f);
  return {data, length, index};
}

void Context::commit() {
  if (batchFailed_) {
    // The renderer sees only published commands, so the ids of a rolled-back batch can go straight
    // back to the pools.
    commands_.rollback();
    freeNodes_.insert(freeNodes_.end(), batchNodes_.begin(), batchNodes_.end());
    freeBuffers_.insert(freeBuffers_.end(), batchBuffers_.begin(), batchBuffers_.end());
  } else {
    commands_.publish();
  }
  batchFailed_ = false;
  batchNodes_.clear();
  batchBuffers_.clear();
}

int Context::liveNodes() {
  return liveNodes_.load(std::memory_order_acquire);
}
int Context::liveBuffers() {
  return liveBuffers_.load(std::memory_order_acquire);
}

// --- rendering side ---

std::int64_t Context::frameAt(double time) const {
  // A hair of tolerance so that times computed as whole frames stay there.
  double f = std::ceil(time * rate_ - 1e-6);
  // The ceil picks the first frame not before the time: at 48000 Hz, 1.00001 s is 48000.48 and
  // gives 48001. Negative times give 0, and the next test keeps huge ones from overflowing the
  // cast.
  if (f <= 0) return 0;
  if (f >= 9e18) return INT64_MAX;
  return static_cast<std::int64_t>(f);
}

// Callers may ask for any number of frames; position_ carries the unread rest over. A first call
// for 200 frames renders two quanta and leaves 56 frames for the next call.
void Context::render(float* out, int frames, int channels) {
  const float* mix = nodes_[0].out;
  for (int i = 0; i < frames; ++i) {
    if (position_ == kQuantum) {
      renderQuantum();
      position_ = 0;
    }
    float v = mix[position_++];
    for (int c = 0; c < channels; ++c)
      *out++ = v;
  }
}

void Context::renderQuantum() {
  // Commands take effect only here, between quanta, so the tree cannot change while it is being
  // rendered.
  commands_.drain([this](const Command& c) { apply(c); });
  renderNode(0);
  frame_ += kQuantum;
  clock_.store(frame_, std::memory_order_release);
}

void Context::apply(const Command& c) {
  if (c.node < 0 || c.node >= static_cast<int>(nodes_.size())) return;
  Node& n = nodes_[c.node];
  double now = static_cast<double>(frame_) / rate_;
  switch (c.type) {
    case Command::Type::create: {
      // The slot goes back to its defaults, but its output block belongs to it for good, so the
      // pointer is carried across the reset.
      float* out = n.out;
      n = Node();
      n.out = out;
      n.kind = static_cast<Kind>(c.a);
      n.keep = static_cast<Keep>(c.b);
      if (n.kind == Kind::gain) n.params[0].setValue(1);
      if (n.kind == Kind::oscillator) n.params[0].setValue(440);
      if (n.kind == Kind::bandpass) {
        n.params[0].setValue(350);
        n.params[1].setValue(1);
      }
      liveNodes_.fetch_add(1, std::memory_order_release);
      break;
    }
    case Command::Type::connect: {
      if (n.output >= 0 || c.target < 0 || c.target >= static_cast<int>(nodes_.size())) break;
      Node& dest = nodes_[c.target];
      if (dest.kind == Kind::free || dest.kind == Kind::oscillator ||
          dest.kind == Kind::bufferSource || c.target == c.node) {
        break;
      }
      n.output = c.target;
      // New inputs go to the front of the list: connecting 3, then 5, gives 5, 3. One link per
      // node is enough because a node has a single output.
      n.nextSibling = dest.firstInput;
      dest.firstInput = c.node;
      dest.hadInput = true;
      break;
    }
    case Command::Type::setValue:
      n.params[c.a & 1].setValue(c.value);
      break;
    case Command::Type::setValueAtTime:
      n.params[c.a & 1].setValueAtTime(c.value, c.time);
      break;
    case Command::Type::expRamp:
      n.params[c.a & 1].exponentialRampToValueAtTime(c.value, c.time, now);
      break;
    case Command::Type::setWave:
      n.wave = static_cast<Wave>(c.a);
      break;
    case Command::Type::setBuffer:
      // Only the first buffer is taken, since release() hands back just one.
      if (n.kind == Kind::bufferSource && n.buffer < 0) {
        n.buffer = c.target;
        n.bufferLength = static_cast<int>(c.value);
        liveBuffers_.fetch_add(1, std::memory_order_release);
      }
      break;
    case Command::Type::start:
      // The first start counts, while a later stop replaces an earlier one.
      if (n.startFrame < 0) n.startFrame = frameAt(c.time);
      break;
    case Command::Type::stop:
      n.stopFrame = frameAt(c.time);
      break;
  }
}

void Context::release(int id) {
  Node& n = nodes_[id];
  Released r{id, n.buffer};
  if (n.buffer >= 0) liveBuffers_.fetch_sub(1, std::memory_order_release);
  n.kind = Kind::free;
  n.buffer = -1;
  liveNodes_.fetch_sub(1, std::memory_order_release);
  // Comes last, when the renderer is done with the slot: once this is published, the interface
  // thread may hand out the id again and overwrite the buffer's samples.
  released_.push(r);
  released_.publish();
}

void Context::renderNode(int id) {
  Node& n = nodes_[id];
  switch (n.kind) {
    case Kind::oscillator:
      renderOscillator(n);
      return;
    case Kind::bufferSource:
      renderBufferSource(n);
      return;
    default:
      break;
  }
  mixInputs(n);
  if (n.kind == Kind::gain && !n.silent) {
    if (n.params[0].automated()) {
      n.params[0].fill(static_cast<double>(frame_) / rate_, 1 / rate_, kQuantum, scratch_.data());
      for (int i = 0; i < kQuantum; ++i)
        n.out[i] *= scratch_[i];
    } else {
      float g = static_cast<float>(n.params[0].valueAt(0));
      for (int i = 0; i < kQuantum; ++i)
        n.out[i] *= g;
    }
  } else if (n.kind == Kind::bandpass && !(n.silent && n.filter.quiet())) {
    // Reached with silent input too, as long as the filter still rings. Frequency and Q are read
    // once per quantum, so automation moves in steps of 128 frames here.
    double t = static_cast<double>(frame_) / rate_;
    BiquadCoefficients k = bandpass(n.params[0].valueAt(t), n.params[1].valueAt(t), rate_);
    for (int i = 0; i < kQuantum; ++i)
      n.out[i] = n.filter.process(k, n.out[i]);
    // Clears the last tiny remainder, so the filter is skipped from the next quantum on until
    // sound arrives again.
    if (n.silent && n.filter.quiet()) n.filter = BiquadState();
    n.silent = false;
  }
  // hadInput tells a node whose inputs have all ended from one that is not connected yet and has
  // to stay.
  if (n.keep == Keep::whilePlaying && n.hadInput && n.firstInput < 0) n.finished = true;
}

void Context::mixInputs(Node& n) {
  std::fill(n.out, n.out + kQuantum, 0.0f);
  n.silent = true;
  int prev = -1;
  for (int in = n.firstInput; in >= 0;) {
    renderNode(in);
    Node& child = nodes_[in];
    int next = child.nextSibling;
    if (!child.silent) {
      for (int i = 0; i < kQuantum; ++i)
        n.out[i] += child.out[i];
      n.silent = false;
    }
    if (child.finished) {
      // The child's last block is already in the mix, so it can go. With inputs 7, 5, 3 and 5
      // finished, 7 is linked to 3 and prev stays at 7.
      if (prev < 0) {
        n.firstInput = next;
      } else {
        nodes_[prev].nextSibling = next;
      }
      release(in);
    } else {
      prev = in;
    }
    in = next;
  }
}

void Context::renderOscillator(Node& n) {
  std::int64_t end = frame_ + kQuantum;
  // The active part of this block: with frame_ 256, start 300 and stop 350, from is 44 and to is
  // 94. A node not started yet gets from = 128 and is silent.
  int from = n.startFrame < 0
                 ? kQuantum
                 : static_cast<int>(std::clamp<std::int64_t>(n.startFrame - frame_, 0, kQuantum));
  int to = static_cast<int>(std::clamp<std::int64_t>(n.stopFrame - frame_, 0, kQuantum));
  n.silent = from >= to;
  if (n.stopFrame <= end) n.finished = true;
  // The block keeps its old samples here; mixInputs doesn't read it while silent is set.
  if (n.silent) return;
  std::fill(n.out, n.out + from, 0.0f);
  std::fill(n.out + to, n.out + kQuantum, 0.0f);
  double dt = 1 / rate_;
  float* freq = scratch2_.data();
  n.params[0].fill(static_cast<double>(frame_ + from) * dt, dt, to - from, freq);
  float top = *std::max_element(freq, freq + (to - from));
  const float* table = WaveTables::get().table(n.wave, top, rate_);
  double phase = n.phase;
  for (int i = from; i < to; ++i) {
    n.out[i] = WaveTables::lookup(table, phase);
    phase += freq[i - from] * dt;
    // The phase counts cycles and is wrapped to 0..1; 440 Hz at a rate of 48000 adds about 0.0092
    // per frame. Storing it back afterwards keeps the wave unbroken across quanta.
    phase -= std::floor(phase);
  }
  n.phase = phase;
}

void Context::renderBufferSource(Node& n) {
  std::int64_t end = frame_ + kQuantum;
  std::int64_t stop = n.stopFrame;
  if (n.startFrame >= 0 && n.buffer >= 0) stop = std::min(stop, n.startFrame + n.bufferLength);
  if (n.startFrame >= 0 && n.buffer < 0) stop = std::min(stop, n.startFrame);  // nothing to play
  int from = n.startFrame < 0
                 ? kQuantum
                 : static_cast<int>(std::clamp<std::int64_t>(n.startFrame - frame_, 0, kQuantum));
  int to = static_cast<int>(std::clamp<std::int64_t>(stop - frame_, 0, kQuantum));
  n.silent = from >= to;
  if (stop <= end) n.finished = true;
  if (n.silent) return;
  std::fill(n.out, n.out + from, 0.0f);
  std::fill(n.out + to, n.out + kQuantum, 0.0f);
  const float* data = &buffers_[static_cast<size_t>(n.buffer) * bufferCapacity_];
  // The index counts from the sound's first frame, so frame 300 of a sound started at 300 reads
  // sample 0. The limits from and to keep it within bufferLength.
  for (int i = from; i < to; ++i)
    n.out[i] = data[frame_ + i - n.startFrame];
}

}  // namespace audio
