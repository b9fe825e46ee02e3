// The kit plays one sample per output frame, so it is synthesized at the stream's rate.
#pragma once

constexpr double kKitSampleRate = 44100.0; // Hz
