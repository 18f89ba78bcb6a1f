# Online matches: the bodies a seat sends the site and the replies and events
# the game reads back, and a table state taken from the site and shot on.
add_library(fuzz_online STATIC ${CAROMI_ROOT}/proto/board.cpp ${CAROMI_ROOT}/proto/online.cpp
  ${CAROMI_ROOT}/proto/online_match.cpp)
target_include_directories(fuzz_online PUBLIC ${CAROMI_ROOT})
target_link_libraries(fuzz_online PUBLIC fuzz_proto fuzz_core)

caromi_fuzz(online_message fuzz_online)
caromi_fuzz(online_table fuzz_online)
