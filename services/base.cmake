# What of the request framework exists from process start: the manager thread,
# the network-status type and the send queue. Depends on Qt only, so the
# application base library can hold the process-wide send queue.
add_library(pelto_services_base STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PeltoService.h
  ${CMAKE_CURRENT_LIST_DIR}/PeltoServiceManager.h
  ${CMAKE_CURRENT_LIST_DIR}/PeltoServiceManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MessageSendQueue.h
  ${CMAKE_CURRENT_LIST_DIR}/MessageSendQueue.cpp
)
target_include_directories(pelto_services_base PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(pelto_services_base PUBLIC Qt5::Core)
