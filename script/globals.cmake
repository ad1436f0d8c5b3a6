# The script console's process-wide variable store, built before main().
add_library(pelto_script_globals STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PeltoScriptVariable.h
  ${CMAKE_CURRENT_LIST_DIR}/PeltoScriptVariable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PeltoScriptVariables.h
  ${CMAKE_CURRENT_LIST_DIR}/PeltoScriptVariables.cpp
)
target_include_directories(pelto_script_globals PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(pelto_script_globals PUBLIC Qt5::Core)
