/*
 * Turns stored records into setter calls on the synthesizer. Each call posts one command, so the
 * order of calls here is the order in which the audio thread applies them. ApplyLoad goes through
 * a whole load, skips absent records and leaves the details of sequence and knobs to the other two
 * functions.
 */
#include "engine/RecordApply.h"

#include "rack/Parameters.h"

void ApplySliders(TB303WithDelay& synth, const SliderRecord& record) {
    // 0 stands for the oscillator, which is not a knob.
    constexpr uint32_t kOrder[] = {
        msg::cutf, msg::reso, msg::envm, msg::feed, msg::dtfa, msg::glid, msg::decf,
        msg::deca, msg::attf, msg::atta, msg::ampl, 0,         msg::kitl, msg::synl,
        msg::lf1d, msg::lf1r, msg::lf1s, msg::lf2d, msg::lf2r, msg::lf2s, msg::lf3d,
        msg::lf3r, msg::lf3s, msg::lf4d, msg::lf4r, msg::lf4s,
    };
    for (uint32_t code : kOrder) {
        if (code == 0)
            synth.SetOscillator(record.waveform);
        else
            synth.SetParameter(code, ParameterValue(record, code));
    }
}

void ApplySequence(TB303WithDelay& synth, const SequenceRecord& record) {
    synth.SetPattern(record.notes, record.velocities);
    synth.SetLoop(record.start, record.end);
    synth.SetBegin(record.begin);
    // Fails for 0, a negative tempo and NaN alike, so such a record keeps the present tempo.
    if (record.tempo > 0.0f)
        synth.SetTempo(record.tempo);
    synth.SetPlayMode(record.playMode);
}

void ApplyLoad(TB303WithDelay& synth, const LoadRecords& records) {
    if (records.sequence != nullptr) {
        synth.SetPlayMode(records.sequence->playMode);
        ApplySequence(synth, *records.sequence);
    }
    if (records.sequenceExtension != nullptr)
        synth.SetSequenceExtension(*records.sequenceExtension);
    if (records.drumMap != nullptr)
        synth.SetDrumMap(*records.drumMap);
    if (records.drumMapExtension != nullptr)
        synth.SetDrumMapExtension(*records.drumMapExtension);
    // The flags are written into the drum map, so they must follow SetDrumMap, which replaces the
    // map whole. A bitmap of 0 is a real value and is applied.
    if (records.drumMute >= 0)
        synth.ApplyDrumFlags(uint8_t(records.drumMute));
    if (records.sliders != nullptr) {
        ApplySliders(synth, *records.sliders);
        synth.SetParameter(msg::span, records.sliders->pan);
    }
}
