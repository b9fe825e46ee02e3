/*
 * Checks semaphores, the clock, the runtime directory and the shared areas whose names depend on
 * that directory. PrivateRuntime sets the environment variable that RuntimeDirectory() and
 * PrivateObjectName() follow, and clears it again afterwards. The area tests create an area under
 * a name, map it read-only by that name through a second object, and check that the name lasts
 * exactly as long as its current owner.
 */
#include "kit/kernel/RuntimeDir.h"
#include "kit/kernel/Semaphore.h"
#include "kit/kernel/SharedArea.h"
#include "kit/kernel/Time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Each test gets its own runtime directory, so shared-memory names never collide.
class PrivateRuntime : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/brume62-kernel-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // The "run" part is left uncreated, so that RuntimeDirectory() has to make it and its mode
        // can be checked.
        dir_ = std::string(pattern) + "/run";
        setenv("BRUME62_RUNTIME_DIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("BRUME62_RUNTIME_DIR");
        // Removes the mkdtemp directory above dir_, which also takes any siblings a test made
        // there.
        std::filesystem::remove_all(std::filesystem::path(dir_).parent_path());
    }
    std::string dir_;
};

TEST(SemaphoreTest, CountsAndTimesOut) {
    Semaphore sem("sanity", 1);
    EXPECT_EQ(sem.Name(), "sanity");
    EXPECT_EQ(sem.TryAcquire(), B_OK);
    EXPECT_EQ(sem.TryAcquire(), B_WOULD_BLOCK);
    EXPECT_EQ(sem.AcquireTimeout(1000), B_TIMED_OUT);
    sem.Release();
    EXPECT_EQ(sem.Count(), 1);
}

TEST(SemaphoreTest, ReleaseFromAnotherThreadWakesTheWaiter) {
    Semaphore sem("buf", 0);
    std::thread releaser([&] { sem.Release(); });
    // Either thread may come first: an early release stays in the count until Acquire takes it, so
    // the count ends at 0 both ways.
    EXPECT_EQ(sem.Acquire(), B_OK);
    releaser.join();
    EXPECT_EQ(sem.Count(), 0);
}

TEST(TimeTest, SystemTimeIsMonotonicAndSnoozeWaits) {
    bigtime_t before = system_time();
    snooze(2000);
    EXPECT_GE(system_time() - before, 2000);
}

TEST_F(PrivateRuntime, DirectoryIsCreatedPrivate) {
    EXPECT_EQ(RuntimeDirectory(), dir_);
    struct stat st {};
    ASSERT_EQ(stat(dir_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(PrivateRuntime, RefusesADirectoryOthersCanRead) {
    std::string open = dir_ + "-open";
    ASSERT_EQ(mkdir(open.c_str(), 0755), 0);
    setenv("BRUME62_RUNTIME_DIR", open.c_str(), 1);
    // Refusal is reported as an empty string.
    EXPECT_EQ(RuntimeDirectory(), "");
    rmdir(open.c_str());
}

TEST_F(PrivateRuntime, ObjectNamesFollowTheDirectory) {
    std::string here = PrivateObjectName("rack drum map");
    // The search starts at 1 to pass over the leading slash of a POSIX shared-memory name.
    EXPECT_EQ(here.find('/', 1), std::string::npos);
    EXPECT_EQ(here.find(' '), std::string::npos);
    setenv("BRUME62_RUNTIME_DIR", (dir_ + "2").c_str(), 1);
    EXPECT_NE(PrivateObjectName("rack drum map"), here);
    rmdir((dir_ + "2").c_str());
}

TEST_F(PrivateRuntime, AnotherProcessSeesTheAreaReadOnly) {
    SharedArea area;
    ASSERT_EQ(area.Create("rack drum map", 5000), B_OK);
    EXPECT_GE(area.Size(), 5000u);
    std::memcpy(area.Address(), "kit!", 4);

    pid_t child = fork();
    if (child == 0) {
        SharedArea view;
        bool ok = view.MapReadOnly("rack drum map") == B_OK &&
                  std::memcmp(view.Address(), "kit!", 4) == 0 && !view.IsOwner();
        // _exit skips destructors, so the child's inherited copy of area does not run its cleanup
        // while the parent still owns the name.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(PrivateRuntime, AreaDisappearsWithItsCreator) {
    {
        SharedArea area;
        ASSERT_EQ(area.Create("gone", 4096), B_OK);
    }
    SharedArea view;
    EXPECT_EQ(view.MapReadOnly("gone"), B_NAME_NOT_FOUND);
}

TEST_F(PrivateRuntime, CreateReplacesAStaleObjectAndTheStaleOwnerLeavesItAlone) {
    auto stale = std::make_unique<SharedArea>();
    ASSERT_EQ(stale->Create("stale", 4096), B_OK);
    std::memcpy(stale->Address(), "old", 4);
    SharedArea fresh;
    ASSERT_EQ(fresh.Create("stale", 8192), B_OK);
    stale.reset(); // must not remove the name that now belongs to the fresh object
    SharedArea view;
    ASSERT_EQ(view.MapReadOnly("stale"), B_OK);
    // The size tells the two objects apart: 4096 would mean the stale one was mapped.
    EXPECT_EQ(view.Size(), 8192u);
    EXPECT_NE(std::memcmp(view.Address(), "old", 4), 0);
}

} // namespace
