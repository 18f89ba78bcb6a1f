# Replay documents: files dropped on the window, and runs sent to the site.
add_library(fuzz_replays INTERFACE)
target_link_libraries(fuzz_replays INTERFACE fuzz_proto fuzz_core)

caromi_fuzz(replay_doc fuzz_replays)
