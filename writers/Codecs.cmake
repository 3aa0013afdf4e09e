# The codec building blocks for AAC and H.264: configuration parsers, ADTS framing and the MP4
# muxer over libavformat. Included from the top-level CMakeLists.txt.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBAV REQUIRED IMPORTED_TARGET GLOBAL libavformat libavcodec libavutil)

add_library(tunelift_codecs STATIC
  ${CMAKE_CURRENT_LIST_DIR}/AacConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AvcConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mp4Muxer.cpp
)
target_include_directories(tunelift_codecs PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tunelift_codecs PRIVATE PkgConfig::LIBAV)
