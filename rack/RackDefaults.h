// The rack's built-in defaults: the records every slot of both banks starts with, the
// default MIDI configuration, and the knob settings an instance holds before the hub sends
// it any. There is no settings file; these are the only defaults the rack has.
#pragma once

#include "rack/Parameters.h"
#include "rack/RackRecords.h"

#include <cstdint>

constexpr int kRunningBank = 0;      // bank 0, shown as "Running"; slot n belongs to 303 n
constexpr int kBankA = 1;            // bank 1, shown as "A"
constexpr int kDefaultTableSize = 8; // built-in patterns and drum maps, 0 to 7

// The hub's knob settings for a slot: waveform "square", and a drum kit level of 1.0 only in
// running slot 0 (the master's own 303) so a fresh rack plays the kit once, not eight times.
SliderRecord DefaultSliderRecord(int bank, int slot);

// An instance's own knob settings before the hub sends any. They differ from the hub's:
// waveform "saw" instead of "square", and drum kit level 1.0 whatever the slot. They reach
// the synthesizer only through a load, so until then the two may disagree.
SliderRecord InstanceDefaultSliderRecord();

// Built-in pattern and drum map number `index` (0 to 7); any other index gives number 0.
SequenceRecord DefaultSequenceRecord(int index);
DrumMapRecord DefaultDrumMapRecord(int index);

// Which built-in pattern and drum map a slot starts with: 0 in every running slot, k in bank A
// slot k.
int DefaultTableIndex(int bank, int slot);
SequenceRecord DefaultSequenceRecordFor(int bank, int slot);
DrumMapRecord DefaultDrumMapRecordFor(int bank, int slot);

// The default MIDI configuration (the hub builds it as configuration 1 and copies it into 0).
ConfigRecord DefaultConfigRecord();

// The parameter code that ConfigRecord::outgoing[entry] sends out, for entry 0 to 18 ('span',
// 'reso', 'envm', 'cutf', ...); 0 for any other entry, which is never read.
uint32_t OutgoingParamCode(int entry);
