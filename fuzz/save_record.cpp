// The saved record: any stored text loads to a record that saves and loads
// back to itself, and a second save writes the very same text.
#include "app/save_data.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const caromi::SaveData save = caromi::saveFromText(fuzz::text(data, size));
  const std::string once = caromi::saveToText(save);
  const caromi::SaveData again = caromi::saveFromText(once);
  FUZZ_CHECK(caromi::saveToText(again) == once);
  // Counts never read below zero, whatever was stored.
  for (int n : {save.games, save.pots, save.best, save.two, save.daily.streak, save.daily.played,
                save.daily.best})
    FUZZ_CHECK(n >= 0);
  for (std::size_t i = 0; i < 3; ++i)
    FUZZ_CHECK(save.wins[i] >= 0 && save.losses[i] >= 0);
  (void)caromi::levelInfo(save.v);
  (void)caromi::previousDay(save.daily.last);
  return 0;
}
