# The contract between the game and its site, which both sides build on.
add_library(fuzz_proto STATIC ${CAROMI_ROOT}/proto/sync.cpp ${CAROMI_ROOT}/proto/hello.cpp
  ${CAROMI_ROOT}/proto/replay.cpp)
target_include_directories(fuzz_proto PUBLIC ${CAROMI_ROOT})
target_link_libraries(fuzz_proto PUBLIC nlohmann_json::nlohmann_json)

# The shared layer's stored and downloaded records: the profile record and the
# seasons file with the calendar on it.
add_library(fuzz_meta_model STATIC
  ${CAROMI_ROOT}/meta/calendar.cpp
  ${CAROMI_ROOT}/meta/catalogue.cpp
  ${CAROMI_ROOT}/meta/json_text.cpp
  ${CAROMI_ROOT}/meta/profile.cpp)
target_include_directories(fuzz_meta_model PUBLIC ${CAROMI_ROOT})
target_link_libraries(fuzz_meta_model PUBLIC fuzz_proto nlohmann_json::nlohmann_json fuzz_store)

caromi_fuzz(profile_record fuzz_meta_model)
caromi_fuzz(seasons_file fuzz_meta_model)
