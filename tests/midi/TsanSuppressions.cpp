// ThreadSanitizer cannot see how the JACK server orders the clients of one cycle: libjack
// hands the turn from client to client with futexes in shared memory, outside its view. A
// test peer's MIDI events, written into its port buffer in its own cycle, then look
// unsynchronised with the rack's MIDI service reading them in the next client's turn.
extern "C" const char* __tsan_default_suppressions() {
    return "race:jack_midi_event_write\n";
}
