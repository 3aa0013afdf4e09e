# The start window and the download window, and the launcher that opens the maker's web site.
# Included by ui/CMakeLists.txt after the window library is defined.
target_sources(tunelift_qt PRIVATE
  ${PROJECT_SOURCE_DIR}/platform/qt/Launcher.cpp
  ${PROJECT_SOURCE_DIR}/platform/qt/Launcher.h
)
target_sources(tunelift_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/frmindex.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmindex.h
  ${CMAKE_CURRENT_LIST_DIR}/frmdownload.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmdownload.h
  ${CMAKE_CURRENT_LIST_DIR}/SiteAddresses.h
)
