#include "kit/media/Resampler.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr unsigned kChannels = 2;
// soxr hands out its output in bursts of up to about 900 frames per 1.1 of ratio (measured
// at 44100 -> 48000 with 16-bit quality); this leaves room for twice that at any ratio.
constexpr size_t kBurstFrames = 2048;
// soxr grows its stores lazily: with calls of 64 frames the last growth came near the 450th
// call, and with uneven calls even after tens of thousands (measured). Priming runs a few
// giant calls, which settle the stores for good, and then well over 450 small ones.
constexpr size_t kPrimeGiantFrames = 65536;
constexpr int kPrimeGiantCalls = 3;
constexpr size_t kPrimeSmallCalls = 1200;
constexpr size_t kPrimeFrames = 64;

soxr_t Handle(void* soxr) {
    return static_cast<soxr_t>(soxr);
}

} // namespace

Resampler::~Resampler() {
    if (soxr_ != nullptr) {
        soxr_delete(Handle(soxr_));
    }
}

status_t Resampler::Init(double inputRate, double outputRate, size_t maxInputFrames, Phase phase) {
    if (!(inputRate > 0.0) || !(outputRate > 0.0) || maxInputFrames == 0) {
        return B_BAD_VALUE;
    }
    if (soxr_ != nullptr) {
        soxr_delete(Handle(soxr_));
        soxr_ = nullptr;
    }
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    // The engine's output is 16-bit, so 16-bit quality loses nothing audible.
    const soxr_quality_spec_t quality =
        soxr_quality_spec(SOXR_MQ, phase == Phase::Minimum ? SOXR_MINIMUM_PHASE : 0);
    // One thread: the converter runs inside the audio callback.
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    soxr_t soxr = soxr_create(inputRate, outputRate, kChannels, &error, &io, &quality, &runtime);
    if (soxr == nullptr || error != nullptr) {
        if (soxr != nullptr) {
            soxr_delete(soxr);
        }
        return B_NO_MEMORY;
    }
    soxr_ = soxr;
    framesIn_ = 0;
    framesOut_ = 0;
    inputRate_ = inputRate;
    outputRate_ = outputRate;
    maxInputFrames_ = maxInputFrames;
    const double ratio = std::max(1.0, outputRate / inputRate);
    maxOutputFrames_ = static_cast<size_t>(std::ceil(static_cast<double>(maxInputFrames) *
                                                     outputRate / inputRate)) +
                       static_cast<size_t>(std::ceil(kBurstFrames * ratio));
    return B_OK;
}

void Resampler::Prime() {
    if (soxr_ == nullptr) {
        return;
    }
    // A few calls far larger than any later one make soxr reserve stores that no later call
    // can outgrow (uneven call sizes otherwise make them grow now and then, long after the
    // start); the small calls then settle the rest of its state.
    const size_t giant = std::max(kPrimeGiantFrames, 16 * maxInputFrames_);
    const size_t giantOutput =
        static_cast<size_t>(std::ceil(static_cast<double>(giant) * Ratio())) * 2 + kBurstFrames;
    std::vector<float> silence(giant * kChannels, 0.0f);
    std::vector<float> output(giantOutput * kChannels);
    for (int call = 0; call < kPrimeGiantCalls; ++call) {
        size_t inputDone = 0;
        size_t outputDone = 0;
        soxr_process(Handle(soxr_), silence.data(), giant, &inputDone, output.data(), giantOutput,
                     &outputDone);
        framesIn_ += inputDone;
        framesOut_ += outputDone;
    }
    const size_t small = std::min(kPrimeFrames, maxInputFrames_);
    for (size_t call = 0; call < kPrimeSmallCalls; ++call) {
        Process(silence.data(), small, output.data());
    }
}

size_t Resampler::Process(const float* input, size_t inputFrames, float* output) {
    if (soxr_ == nullptr) {
        return 0;
    }
    inputFrames = std::min(inputFrames, maxInputFrames_);
    size_t produced = 0;
    size_t consumed = 0;
    // soxr takes all the input when the output has room; the loop covers the rare call where
    // it stops short, while room is left.
    do {
        size_t inputDone = 0;
        size_t outputDone = 0;
        soxr_process(Handle(soxr_), input + consumed * kChannels, inputFrames - consumed,
                     &inputDone, output + produced * kChannels, maxOutputFrames_ - produced,
                     &outputDone);
        consumed += inputDone;
        produced += outputDone;
        if (inputDone == 0 && outputDone == 0) {
            break;
        }
    } while (consumed < inputFrames && produced < maxOutputFrames_);
    framesIn_ += consumed;
    framesOut_ += produced;
    return produced;
}
