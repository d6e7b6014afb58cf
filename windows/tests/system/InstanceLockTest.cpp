#include "system/InstanceLock.h"

#include "support/Sandbox.h"
#include "support/WindowsProcesses.h"
#include "system/ProcessManager.h"
#include "system/WindowsText.h"

#include <gtest/gtest.h>

namespace Dravik {
namespace {

using Test::ChildProcess;
using Test::helperProgram;
using Test::NamedEvent;

// The mutex is one per session: these tests are the only users of its name in the test prefix.
class InstanceLockTest : public Test::Sandbox {
protected:
    std::unique_ptr<ChildProcess> startHolder(const NamedEvent& held, const NamedEvent& release) {
        auto holder = std::make_unique<ChildProcess>(
            std::vector<std::wstring>{helperProgram().wstring(), L"hold-lock", held.name(), release.name()});
        EXPECT_TRUE(holder->started());
        EXPECT_TRUE(holder->waitFor(held)) << "the second process could not take the lock";
        return holder;
    }
};

TEST_F(InstanceLockTest, NamedAfterThePublisherAndTheGame) {
    EXPECT_EQ(InstanceLock::lockPath(), "com.orvane.kelto.lock");
}

TEST_F(InstanceLockTest, OneHolderAtATimeAcrossProcessesAndWithinOne) {
    InstanceLock first;
    ASSERT_TRUE(first.acquire(1, 0));
    EXPECT_TRUE(first.isHeld());
    EXPECT_TRUE(first.acquire(1, 0)) << "acquiring a held lock again keeps it";

    InstanceLock second;
    EXPECT_FALSE(second.acquire(2, 10)) << "an existing mutex of that name means another launcher runs";
    EXPECT_FALSE(second.isHeld());
    EXPECT_FALSE(second.cannotOpen()) << "a held lock is no reason to give up at once";

    NamedEvent held, release;
    ChildProcess other({helperProgram().wstring(), L"hold-lock", held.name(), release.name()});
    EXPECT_EQ(other.wait(), 3u) << "another process must not get the lock either";

    first.release();
    EXPECT_FALSE(first.isHeld());
    EXPECT_TRUE(second.acquire(1, 0));
}

// The second launcher waits: the first one ends while the attempts last, and the lock is taken then.
TEST_F(InstanceLockTest, WaitsForAnotherProcessThatReleasesWithinTheAttempts) {
    NamedEvent held, release;
    auto holder = startHolder(held, release);

    InstanceLock lock;
    EXPECT_FALSE(lock.acquire(1, 0));
    release.set();
    EXPECT_TRUE(lock.acquire(21, 500)) << "released within the attempts, yet not acquired";
    EXPECT_EQ(holder->wait(), 0u);
}

TEST_F(InstanceLockTest, GivesUpAfterTheAttemptsWhileAnotherProcessHoldsIt) {
    NamedEvent held, release;
    auto holder = startHolder(held, release);

    InstanceLock lock;
    EXPECT_FALSE(lock.acquire(3, 20));
    EXPECT_FALSE(lock.isHeld());
    EXPECT_FALSE(lock.cannotOpen());

    release.set();
    EXPECT_EQ(holder->wait(), 0u);
    EXPECT_TRUE(lock.acquire(1, 0));
}

// A launcher that dies holds nothing: the system closes its handle and the name is free.
TEST_F(InstanceLockTest, FreedWhenTheHolderIsKilled) {
    NamedEvent held, release;
    auto holder = startHolder(held, release);
    InstanceLock lock;
    EXPECT_FALSE(lock.acquire(1, 0));
    holder->kill();
    EXPECT_TRUE(lock.acquire(1, 0));
}

// The game started by the launcher must not keep the launcher's lock alive after the launcher let go.
TEST_F(InstanceLockTest, NotInheritedByStartedPrograms) {
    InstanceLock lock;
    ASSERT_TRUE(lock.acquire(1, 0));
    NamedEvent gameEnds;
    ProcessLaunchRequest request;
    request.executable = helperProgram().string();
    request.arguments = {"wait-event", utf8FromUtf16(gameEnds.name()), "game.txt"};
    int game = ProcessManager::launch(request);
    ASSERT_GT(game, 0);

    lock.release();
    NamedEvent held, release;
    auto next = startHolder(held, release);
    release.set();
    EXPECT_EQ(next->wait(), 0u);

    gameEnds.set();
    Dravik::Test::waitForProcessId(game);
}

} // namespace
} // namespace Dravik
