// ThreadSanitizer cannot see how the JACK server orders the clients of one cycle: libjack
// hands the turn from client to client with futexes in shared memory, outside its view. So
// the port buffers a test peer reads look unsynchronised with their writers. These entries
// cover exactly the peers' process callbacks.
extern "C" const char* __tsan_default_suppressions() {
    return "race:JackMidiRecorder::Process\n"
           "race:JackRecorder::Process\n";
}
