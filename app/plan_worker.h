// The computer's planner on a thread of its own, started with the first
// request. The interface thread hands it work and never waits for it: a newer
// request replaces one not yet begun, and every plan comes back through the
// loop with the number of the request it answers, for the caller to judge.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "ai/planner.h"
#include "core/game.h"
#include "platform/task_sink.h"

namespace caromi {

class PlanWorker {
 public:
  using Plan = std::function<ShotPlan(Game& game, int level, Rng& rng)>;
  using Done = std::function<void(std::uint64_t request, ShotPlan plan)>;

  // `done` runs on the interface thread, through `sink`.
  PlanWorker(TaskSink& sink, Plan plan, Done done);
  // Waits for the plan in progress, if any; its answer is not delivered.
  ~PlanWorker();
  PlanWorker(const PlanWorker&) = delete;
  PlanWorker& operator=(const PlanWorker&) = delete;

  void request(std::uint64_t id, Game game, int level, std::uint32_t seed);

 private:
  struct Job {
    std::uint64_t id = 0;
    std::unique_ptr<Game> game;
    int level = 0;
    std::uint32_t seed = 0;
  };
  void run();

  TaskSink& sink_;
  Plan plan_;
  Done done_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<Job> next_;
  bool stopping_ = false;
  // Cleared when the worker goes: answers still queued in the loop are dropped.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::thread thread_;
};

}  // namespace caromi
