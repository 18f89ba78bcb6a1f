// The interface run headless joined to the shared layer and its panels as
// the program joins them, so that places asked of it (buttons below the
// menu bar) are where the real window shows them.
#pragma once

#include <memory>

#include "harness.h"
#include "meta/meta.h"
#include "meta/panels.h"
#include "program/wiring.h"

namespace caromi::test {

struct JoinedHarness {
  // `metaNow`: the shared layer's clock (the system's when empty).
  explicit JoinedHarness(HarnessOptions o, Clock metaNow = {}) {
    o.wire = [this](AppEnv& e) { e.shared = shared.get(); };
    harness = std::make_unique<Harness>(o);
    MetaEnv env;
    env.loop = &harness->loop;
    if (metaNow) env.now = std::move(metaNow);
    meta = std::make_unique<Meta>(std::move(env));
    panels = std::make_unique<MetaPanels>(*meta);
    shared = std::make_unique<ProgramSharedLayer>(*meta, SharedParts{.panels = panels.get()});
  }
  ~JoinedHarness() {
    harness->app.reset();  // its hooks call into the shared layer
    panels.reset();
  }

  std::unique_ptr<Meta> meta;  // outlives the program, as in the real one
  std::unique_ptr<MetaPanels> panels;
  std::unique_ptr<ProgramSharedLayer> shared;
  std::unique_ptr<Harness> harness;
};

}  // namespace caromi::test
