// ThreadSanitizer cannot see how the JACK server orders the clients of one cycle: libjack
// hands the turn from client to client with futexes in shared memory, outside its view. So
// the port buffers that a test peer in this process shares with a stream under test look
// unsynchronised. These entries cover exactly those buffers: the accesses of the test peers.
extern "C" const char* __tsan_default_suppressions() {
    return "race:JackRecorder::Process\n"
           "race:JackPlayer::Process\n";
}
