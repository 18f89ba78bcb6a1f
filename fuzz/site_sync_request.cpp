// The game site's sync request: any body is refused with a message, or reads
// to a request that the merge rules either refuse, changing nothing, or apply
// to a profile whose stored columns read back to the same profile and whose
// reply is JSON.
#include <nlohmann/json.hpp>

#include "fuzz_check.h"
#include "site/sync_rules.h"

using namespace caromi::site;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parsed = parseSyncRequest(fuzz::text(data, size));
  if (const auto* bad = std::get_if<BadInput>(&parsed)) {
    FUZZ_CHECK(!bad->message.empty());
    return 0;
  }
  const SyncRequest& request = std::get<SyncRequest>(parsed);
  Profile current;
  current.gems = 100;
  current.inv = {"winter-table"};
  const SyncStep step = applySync(current, std::nullopt, request);
  if (!step.error.empty()) {
    FUZZ_CHECK(step.profile == current || step.profile == Profile{});
    return 0;
  }
  const Profile& p = step.profile;
  FUZZ_CHECK(
      profileFromColumns(p.gems, invText(p.inv), seasonsText(p.seasons), dailyText(p.daily)) == p);
  FUZZ_CHECK(!nlohmann::json::parse(step.reply, nullptr, false).is_discarded());
  // The same request again is a retry: answered with the same reply.
  const SyncStep again = applySync(p, step.mark, request);
  FUZZ_CHECK(again.replay && again.reply == step.reply);
  return 0;
}
