// Writing the kit: raw little-endian 16-bit mono files, and a preview WAV of the whole kit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

// Writes `samples` as raw signed 16-bit little-endian to `path`, through a temporary file
// in the same folder and a rename, so a reader never sees half a file. Returns false on a
// write error.
bool WriteRawSamples(const std::filesystem::path& path, std::span<const int16_t> samples);

// Writes a 44100 Hz 16-bit mono WAV file of `samples`.
bool WritePreviewWav(const std::filesystem::path& path, std::span<const int16_t> samples);
