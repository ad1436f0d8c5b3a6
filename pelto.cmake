# The main window and the `pelto` program.
pkg_check_modules(PELTO_AVUTIL REQUIRED IMPORTED_TARGET libavutil)

add_library(pelto_main STATIC
  ${CMAKE_SOURCE_DIR}/peltoMain.h
  ${CMAKE_SOURCE_DIR}/peltoMain.cpp
)
target_include_directories(pelto_main PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(pelto_main PUBLIC pelto_app Qt5::Widgets)

# Builds the program from app/main.cpp with the given resource bundle
# library (whose bundle is named "pelto").
function(pelto_add_program name resources)
  add_executable(${name} ${CMAKE_SOURCE_DIR}/app/main.cpp)
  target_link_libraries(${name} PRIVATE pelto_main pelto_db ${resources} PkgConfig::PELTO_AVUTIL)
endfunction()

pelto_add_program(pelto pelto_resources)
