# The device back ends of the audio output stream: a WAV file clocked in real time (the
# fallback without a sound device) and the ALSA "default" PCM; and the offline WAV writer. Included by CMakeLists.txt.
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)

add_library(brume_media_backends STATIC
  ${CMAKE_CURRENT_LIST_DIR}/AlsaPcm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AlsaPeriodThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AlsaStream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WavFileStream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WavWriter.cpp)
target_link_libraries(brume_media_backends
  PUBLIC brume_media Threads::Threads
  PRIVATE PkgConfig::SNDFILE PkgConfig::ALSA)
brume62_warnings(brume_media_backends)
