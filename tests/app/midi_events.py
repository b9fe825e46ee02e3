#!/usr/bin/python3
"""Prints a standard MIDI file's contents one event a line, with absolute times in ticks,
read by the mido library: 'file FORMAT TICKS_PER_QUARTER TRACKS', 'tempo TICK MICROSECONDS'
and 'note TRACK CHANNEL KEY ON OFF VELOCITY' (a note-on paired with its note-off)."""
import sys

import mido

midi = mido.MidiFile(sys.argv[1])
print("file", midi.type, midi.ticks_per_beat, len(midi.tracks))
for number, track in enumerate(midi.tracks):
    now = 0
    sounding = {}
    for message in track:
        now += message.time
        if message.type == "set_tempo":
            print("tempo", now, message.tempo)
        elif message.type == "note_on" and message.velocity > 0:
            sounding.setdefault((message.channel, message.note), []).append((now, message.velocity))
        elif message.type in ("note_off", "note_on"):
            on, velocity = sounding[(message.channel, message.note)].pop(0)
            print("note", number, message.channel, message.note, on, now, velocity)
    if any(sounding.values()):
        print("unfinished", number)
