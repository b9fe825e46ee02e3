/*
 * Computes a stereo signal inside the JACK process callback, with one call of the signal function
 * per frame and channel. The ports and the sample rate are fetched before activation because the
 * callback uses them from its first cycle.
 */
#include "testsupport/JackPlayer.h"

JackPlayer::JackPlayer(const std::string& server, Signal signal) : signal_(signal) {
    ok_ = client_.Open("player", server) == B_OK;
    portL_ = client_.RegisterAudioPort("play_L", true);
    portR_ = client_.RegisterAudioPort("play_R", true);
    rate_ = client_.SampleRate();
    ok_ = ok_ && portL_ != nullptr && portR_ != nullptr &&
          client_.AddProcessHandler(&JackPlayer::Process, this) == B_OK &&
          client_.Activate() == B_OK;
}

bool JackPlayer::Feed(const std::string& left, const std::string& right) {
    return client_.Connect(client_.Name() + ":play_L", left) == B_OK &&
           client_.Connect(client_.Name() + ":play_R", right) == B_OK;
}

void JackPlayer::Process(void* user, jack_nframes_t frames) {
    auto* self = static_cast<JackPlayer*>(user);
    auto* l = static_cast<float*>(jack_port_get_buffer(self->portL_, frames));
    auto* r = static_cast<float*>(jack_port_get_buffer(self->portR_, frames));
    // frame_ runs on across cycles, connected or not: with 256-frame cycles the second one starts
    // at n = 256.
    for (size_t i = 0; i < frames; ++i, ++self->frame_) {
        l[i] = self->signal_(self->frame_, 0, self->rate_);
        r[i] = self->signal_(self->frame_, 1, self->rate_);
    }
}
