# pelto_corebridge: CF conversions, the core session handle and the shared core wrappers.
add_library(pelto_corebridge STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PeltoCoreBridge.h
  ${CMAKE_CURRENT_LIST_DIR}/PeltoCoreBridge.cpp
)
target_include_directories(pelto_corebridge PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(pelto_corebridge PUBLIC peltocore cflite Qt5::Core)
