/*
 * Registers processes in a roster kept in a runtime directory and checks the positions, order and
 * pruning it reports. One test starts real peer processes, reads the line each prints after
 * registering, and then compares those lines with what its own roster object sees. The other
 * writes the roster file by hand and registers the test process itself. Both create the private
 * directory first, so that children and roster objects share one empty roster.
 */
#include "kit/app/Roster.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>

namespace {

constexpr const char* kSignature = "application/x-vnd.test-roster";

struct Registered {
    // Fields that sscanf does not reach keep -1, so an empty or cut-off line fails the status
    // check instead of passing as position 0.
    int index = -1;
    int pid = -1;
    int status = -1;
};

Registered Parse(const std::string& line) {
    Registered r;
    std::sscanf(line.c_str(), "index %d pid %d status %d", &r.index, &r.pid, &r.status);
    return r;
}

TEST(RosterTest, NineCopiesStartedTogetherGetDistinctPositions) {
    PrivateRuntimeDir dir;
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (int i = 0; i < 9; ++i)
        children.push_back(std::make_unique<ChildProcess>(
            std::vector<std::string>{APPKIT_PEER_PATH, "roster", kSignature}));
    std::vector<Registered> registered;
    // Reading begins after all nine have been started, so their registrations can overlap;
    // ReadLine then blocks until that child has reported.
    for (auto& child : children) {
        registered.push_back(Parse(child->ReadLine()));
        EXPECT_EQ(registered.back().status, B_OK);
        EXPECT_EQ(registered.back().pid, child->Pid());
    }
    std::vector<int> indices;
    for (const Registered& r : registered)
        indices.push_back(r.index);
    // The children may register in any order, so the positions are sorted first; a duplicate or a
    // gap, such as 0, 1, 1, then breaks the equality.
    std::sort(indices.begin(), indices.end());
    EXPECT_EQ(indices, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));

    // The list is in start order: position i holds the copy that was told i.
    BRoster roster;
    std::vector<team_id> teams;
    ASSERT_EQ(roster.GetAppList(kSignature, &teams), B_OK);
    ASSERT_EQ(teams.size(), 9u);
    for (const Registered& r : registered)
        EXPECT_EQ(teams[size_t(r.index)], r.pid);
    EXPECT_EQ(roster.CountRunning("application/x-vnd.other"), 0);

    app_info info;
    ASSERT_EQ(roster.GetRunningAppInfo(registered[0].pid, &info), B_OK);
    EXPECT_EQ(info.signature, kSignature);
    EXPECT_EQ(info.path, APPKIT_PEER_PATH);
    EXPECT_EQ(info.sequence >= 0, true);

    // A copy that dies without unregistering is pruned; one that quits takes itself out.
    ChildProcess& first = *children[0];
    first.Kill();
    // Reaps the killed child, so that its pid no longer names a process when the roster is
    // counted.
    first.Wait();
    EXPECT_EQ(roster.CountRunning(kSignature), 8);
    children[1]->CloseInput();
    children[1]->Wait();
    EXPECT_EQ(roster.CountRunning(kSignature), 7);
    EXPECT_EQ(roster.GetRunningAppInfo(registered[0].pid, &info), B_BAD_TEAM_ID);

    // A newcomer is counted after those still running.
    ChildProcess late({APPKIT_PEER_PATH, "roster", kSignature});
    // Nine started and two are gone, so seven are still running and the next zero-based position
    // is 7.
    EXPECT_EQ(Parse(late.ReadLine()).index, 7);
}

TEST(RosterTest, AnEntryWhosePidNowBelongsToAnotherProcessIsPruned) {
    PrivateRuntimeDir dir;
    uint64_t start = BRoster::ProcessStartTime(getpid());
    ASSERT_GT(start, 0u);
    {
        // Our pid with another start time: what a reused pid looks like.
        std::ofstream out(dir.Path() + "/roster");
        // The pid is alive, so the start time, one above the real one, is what gives the entry
        // away. The enclosing block closes the stream, which puts the text on disk before the
        // roster reads it.
        out << "next 5\n"
            << "3 " << getpid() << " " << start + 1 << " " << kSignature << "\n";
    }
    BRoster roster;
    EXPECT_EQ(roster.CountRunning(kSignature), 0);
    int32_t position = -1;
    ASSERT_EQ(roster.Register(kSignature, &position), B_OK);
    EXPECT_EQ(position, 0);
    ASSERT_EQ(roster.Register(kSignature, &position), B_OK); // twice keeps one entry
    EXPECT_EQ(roster.CountRunning(kSignature), 1);
    app_info info;
    ASSERT_EQ(roster.GetRunningAppInfo(getpid(), &info), B_OK);
    EXPECT_EQ(info.sequence, 5); // the start order goes on from the stored counter
    EXPECT_EQ(info.startTime, start);
    EXPECT_EQ(roster.Unregister(kSignature), B_OK);
    EXPECT_EQ(roster.Unregister(kSignature), B_NAME_NOT_FOUND);
    EXPECT_EQ(roster.Register("bad signature", &position), B_BAD_VALUE);
    EXPECT_EQ(BRoster::ProcessStartTime(-1), 0u);
}

} // namespace
