// The editor's process as the plugin's UI sees it: `brume62 --editor 3` started with one end
// of a socket pair as its descriptor 3, the other end kept here. The child asks the kernel
// to end it when the thread that started it goes (PR_SET_PDEATHSIG), and ends by itself when
// its end of the socket closes; Stop() closes ours and waits for it, killing it if it takes
// too long, so no process outlives the UI.
//
// Threads: the host's UI thread. Nothing here blocks, except Stop() for at most its grace
// time and a kill.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

class EditorProcess {
public:
    EditorProcess() = default;
    ~EditorProcess() { Stop(); }
    EditorProcess(const EditorProcess&) = delete;
    EditorProcess& operator=(const EditorProcess&) = delete;

    // Starts `binary`. False, with the reason in `error`, when it cannot be started (the
    // editor's own failures come later, as its socket closing).
    bool Start(const std::string& binary, std::string& error);
    bool Running() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    // Our end of the socket: non-blocking, close-on-exec; -1 when no process runs.
    int Socket() const { return socket_; }

    // After the socket closed or failed: closes ours and reaps the process without waiting.
    // `how` says how it ended ("was killed by signal 9", "exited with status 1"), or that it
    // has not ended yet (it is then killed and reaped by the next Start or Stop).
    void Lost(std::string& how);
    // Closes our end, gives the process `grace` to end by itself, then kills it; reaps it.
    void Stop(std::chrono::milliseconds grace = std::chrono::milliseconds(1000));

    // Where the brume62 program is for a bundle: BRUME62_EDITOR_PROGRAM when set, else
    // bin/brume62 three folders up (<prefix>/lib/lv2/brume62.lv2 beside <prefix>/bin; the
    // build tree has the same layout).
    static std::string ProgramForBundle(const std::string& bundlePath);

private:
    void CloseSocket();
    // Reaps process `pid` if it has ended; true then (or when it is not ours to reap).
    static bool Reap(pid_t pid, std::string* how);

    pid_t pid_ = -1;
    int socket_ = -1;
    pid_t unreaped_ = -1; // a lost process that had not ended yet
};
