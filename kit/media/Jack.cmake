# The JACK client shared by audio and MIDI, the JACK and ALSA-capture streams, the input
# stream interface and the factory that picks a back end. Included by CMakeLists.txt.
pkg_check_modules(JACK REQUIRED IMPORTED_TARGET jack)
pkg_check_modules(ALSA_FOR_JACK REQUIRED IMPORTED_TARGET alsa)

add_library(brume_media_jack STATIC
  ${CMAKE_CURRENT_LIST_DIR}/AlsaCaptureStream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AudioBackend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JackClient.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JackStream.cpp)
target_link_libraries(brume_media_jack
  PUBLIC brume_media brume_resampler PkgConfig::JACK Threads::Threads
  PRIVATE brume_media_backends PkgConfig::ALSA_FOR_JACK)
brume62_warnings(brume_media_jack)
