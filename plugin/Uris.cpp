/*
 * Turns the URI strings the plugin uses into the host's integer URIDs, so that later code such as
 * the patch and state handling compares plain numbers instead of strings.
 */
#include "plugin/Uris.h"

#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/time/time.h>

// The members have no initializers, so one added to the struct holds an indeterminate value until
// it is assigned here.
Uris::Uris(const LV2_URID_Map& map) {
    auto m = [&map](const char* uri) { return map.map(map.handle, uri); };
    atomBlank = m(LV2_ATOM__Blank);
    atomObject = m(LV2_ATOM__Object);
    atomSequence = m(LV2_ATOM__Sequence);
    atomChunk = m(LV2_ATOM__Chunk);
    atomPath = m(LV2_ATOM__Path);
    atomURID = m(LV2_ATOM__URID);
    atomFloat = m(LV2_ATOM__Float);
    atomDouble = m(LV2_ATOM__Double);
    atomInt = m(LV2_ATOM__Int);
    atomLong = m(LV2_ATOM__Long);
    atomEventTransfer = m(LV2_ATOM__eventTransfer);
    midiEvent = m(LV2_MIDI__MidiEvent);
    timePosition = m(LV2_TIME__Position);
    timeFrame = m(LV2_TIME__frame);
    timeSpeed = m(LV2_TIME__speed);
    timeBar = m(LV2_TIME__bar);
    timeBarBeat = m(LV2_TIME__barBeat);
    timeBeatsPerBar = m(LV2_TIME__beatsPerBar);
    timeBeatUnit = m(LV2_TIME__beatUnit);
    timeBeatsPerMinute = m(LV2_TIME__beatsPerMinute);
    patchSet = m(LV2_PATCH__Set);
    patchGet = m(LV2_PATCH__Get);
    patchProperty = m(LV2_PATCH__property);
    patchValue = m(LV2_PATCH__value);
    // Save stores the record under this key. If the URI changes, Restore finds nothing under it in
    // older states and returns success with the unit unchanged.
    unitState = m(kUnitStateUri);
    rackFile = m(kRackFileUri);
    playStep = m(kPlayStepUri);
}
