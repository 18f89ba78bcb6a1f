# Replay documents: files dropped on the window, and runs sent to the site.
add_library(fuzz_replays STATIC ${CAROMI_ROOT}/proto/replay.cpp)
target_include_directories(fuzz_replays PUBLIC ${CAROMI_ROOT})
target_link_libraries(fuzz_replays PUBLIC nlohmann_json::nlohmann_json fuzz_core)

caromi_fuzz(replay_doc fuzz_replays)
