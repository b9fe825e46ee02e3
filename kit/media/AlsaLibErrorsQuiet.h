// alsa-lib writes its own lines on standard error when a device or the sequencer is missing
// ("ALSA lib confmisc.c:...: cannot find card '0'", "open /dev/snd/seq failed"); the rack
// says in its own words what that means instead. While one of these lives, alsa-lib's error
// lines are dropped. Construct it around an open, on the thread that opens.
#pragma once

#include <alsa/asoundlib.h>

class AlsaLibErrorsQuiet {
public:
    AlsaLibErrorsQuiet() { snd_lib_error_set_handler(&Ignore); }
    ~AlsaLibErrorsQuiet() { snd_lib_error_set_handler(nullptr); }
    AlsaLibErrorsQuiet(const AlsaLibErrorsQuiet&) = delete;
    AlsaLibErrorsQuiet& operator=(const AlsaLibErrorsQuiet&) = delete;

private:
    static void Ignore(const char*, int, const char*, int, const char*, ...) {}
};
