// Running programs from tests as a user runs them, in a private folder of their own.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// A fresh folder named after the running test, removed afterwards.
class TestFolder {
public:
    TestFolder() {
        path_ = std::filesystem::temp_directory_path() /
                ("brume62-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TestFolder() { std::filesystem::remove_all(path_); }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

struct CommandResult {
    int status = -1; // the exit status; -1 when the program did not exit normally
    std::string out;
    std::string errors;
};

// Runs a shell command line with its output and error output kept in `folder`.
inline CommandResult RunCommand(const std::string& line, const TestFolder& folder) {
    const std::string out = (folder / "stdout.txt").string();
    const std::string err = (folder / "stderr.txt").string();
    const int status = std::system((line + " >" + out + " 2>" + err).c_str());
    CommandResult result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream o(out), e(err);
    result.out.assign(std::istreambuf_iterator<char>(o), {});
    result.errors.assign(std::istreambuf_iterator<char>(e), {});
    return result;
}
