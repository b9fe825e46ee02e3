#include "engine/RecordApply.h"

#include "engine/EngineConstants.h"

void ApplySliders(TB303WithDelay& synth, const SliderRecord& record) {
    synth.SetParameter(ParamCode("cutf"), record.cutoff);
    synth.SetParameter(ParamCode("reso"), record.resonance);
    synth.SetParameter(ParamCode("envm"), record.envMod);
    synth.SetParameter(ParamCode("feed"), record.feedback);
    synth.SetParameter(ParamCode("dtfa"), record.delayDivisor);
    synth.SetParameter(ParamCode("glid"), record.glide);
    synth.SetParameter(ParamCode("decf"), record.filterDecay);
    synth.SetParameter(ParamCode("deca"), record.ampDecay);
    synth.SetParameter(ParamCode("attf"), record.filterAttack);
    synth.SetParameter(ParamCode("atta"), record.ampAttack);
    synth.SetParameter(ParamCode("ampl"), record.amplitude);
    synth.SetOscillator(record.waveform);
    synth.SetParameter(ParamCode("kitl"), record.kitLevel);
    synth.SetParameter(ParamCode("synl"), record.synthLevel);
    const float depths[4] = {record.lfo1Depth, record.lfo2Depth, record.lfo3Depth,
                             record.lfo4Depth};
    const float rates[4] = {record.lfo1Rate, record.lfo2Rate, record.lfo3Rate, record.lfo4Rate};
    const uint32_t depthCodes[4] = {ParamCode("lf1d"), ParamCode("lf2d"), ParamCode("lf3d"),
                                    ParamCode("lf4d")};
    const uint32_t rateCodes[4] = {ParamCode("lf1r"), ParamCode("lf2r"), ParamCode("lf3r"),
                                   ParamCode("lf4r")};
    const uint32_t retriggerCodes[4] = {ParamCode("lf1s"), ParamCode("lf2s"), ParamCode("lf3s"),
                                        ParamCode("lf4s")};
    for (int i = 0; i < 4; ++i) {
        synth.SetParameter(depthCodes[i], depths[i]);
        synth.SetParameter(rateCodes[i], rates[i]);
        synth.SetParameter(retriggerCodes[i], record.lfoRetrigger[i] != 0 ? 1.0 : 0.0);
    }
}

void ApplySequence(TB303WithDelay& synth, const SequenceRecord& record) {
    synth.SetPattern(record.notes, record.velocities);
    synth.SetLoop(record.start, record.end);
    synth.SetBegin(record.begin);
    if (record.tempo > 0.0f)
        synth.SetTempo(record.tempo);
    synth.SetPlayMode(record.playMode);
}

void ApplyLoad(TB303WithDelay& synth, const LoadRecords& records) {
    if (records.sequence != nullptr) {
        synth.SetPlayMode(records.sequence->playMode);
        ApplySequence(synth, *records.sequence);
    }
    if (records.drumMap != nullptr)
        synth.SetDrumMap(*records.drumMap);
    if (records.drumMute >= 0)
        synth.ApplyDrumFlags(uint8_t(records.drumMute));
    if (records.sliders != nullptr) {
        ApplySliders(synth, *records.sliders);
        synth.SetParameter(ParamCode("span"), records.sliders->pan);
    }
}
