/*
 * Plans shots one at a time on a background thread and posts each result back to the interface
 * thread. request() fills the single slot next_ under mutex_, and run() empties it. The destructor
 * raises the stop flag and joins the thread.
 */
#include "app/plan_worker.h"

namespace caromi {

PlanWorker::PlanWorker(TaskSink& sink, Plan plan, Done done)
    : sink_(sink), plan_(plan ? std::move(plan) : Plan(planShot)), done_(std::move(done)) {}

PlanWorker::~PlanWorker() {
  *alive_ = false;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    next_.reset();
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void PlanWorker::request(std::uint64_t id, Game game, int level, std::uint32_t seed) {
  {
    std::lock_guard lock(mutex_);
    next_ = Job{
        .id = id, .game = std::make_unique<Game>(std::move(game)), .level = level, .seed = seed};
  }
  wake_.notify_all();
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
}

void PlanWorker::run() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || next_; });
      if (stopping_) return;
      job = std::move(*next_);
      next_.reset();
    }
    Rng rng(job.seed);
    // Runs outside the lock, so request() can fill the slot while a plan is being made.
    const ShotPlan plan = plan_(*job.game, job.level, rng);
    // `alive` is read on the interface thread, which also clears it.
    sink_.post([alive = alive_, done = done_, id = job.id, plan] {
      if (*alive) done(id, plan);
    });
  }
}

}  // namespace caromi
