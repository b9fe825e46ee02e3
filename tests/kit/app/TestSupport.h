// Helpers for the application kit's tests: a private runtime directory per test and a
// child process with pipes on its standard input and output.
#pragma once

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

// Points BRUME62_RUNTIME_DIR at a fresh directory for the lifetime of the object, so
// tests that use the roster or sockets never meet each other.
class PrivateRuntimeDir {
public:
    PrivateRuntimeDir() {
        char pattern[] = "/tmp/b62-appkit-XXXXXX";
        path_ = mkdtemp(pattern);
        setenv("BRUME62_RUNTIME_DIR", path_.c_str(), 1);
    }
    ~PrivateRuntimeDir() {
        unsetenv("BRUME62_RUNTIME_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The peer helper (see AppKitPeer.cpp) as a child: its standard input is a pipe that
// CloseInput() closes, its standard output a pipe read line by line.
class ChildProcess {
public:
    explicit ChildProcess(std::vector<std::string> arguments) {
        int input[2], output[2];
        if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(input[0]);
        close(output[1]);
        input_ = input[1];
        output_ = output[0];
    }
    ~ChildProcess() {
        CloseInput();
        if (pid_ > 0)
            Wait();
        if (output_ >= 0)
            close(output_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }

    // The next line without its newline; empty at the end of the output.
    std::string ReadLine() {
        std::string line;
        char c;
        while (read(output_, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }
    void CloseInput() {
        if (input_ >= 0)
            close(input_);
        input_ = -1;
    }
    void Kill() {
        if (pid_ > 0)
            kill(pid_, SIGKILL);
    }
    // The exit status (or 128 + signal); -1 when there is no child.
    int Wait() {
        if (pid_ <= 0)
            return -1;
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
};
