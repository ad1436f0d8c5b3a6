# What of the request framework exists from process start: the manager thread,
# the network-status type and the send queue. Depends on Qt only, so the
# application base library can hold the process-wide send queue.
pelto_add_folder_library(pelto_services_base
  FILES
    PeltoService.h
    PeltoServiceManager.h
    PeltoServiceManager.cpp
    MessageSendQueue.h
    MessageSendQueue.cpp
  LIBS
    Qt5::Core)
