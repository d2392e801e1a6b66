#include "readerthreads.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace {

// Which threads ran which parts of one run.
std::vector<std::thread::id> runParts(std::size_t count)
{
    std::vector<std::thread::id> ran(count);
    ReaderThreads::run(count, [&ran](std::size_t i) { ran[i] = std::this_thread::get_id(); });
    return ran;
}

} // namespace

TEST(ReaderThreadsTest, RunsEveryPartOnceTheFirstHereTheOthersOnKeptThreads)
{
    ReaderThreads::reserve(4);
    EXPECT_GE(ReaderThreads::waiting(), 3);
    const std::vector<std::thread::id> first = runParts(4);
    EXPECT_EQ(first[0], std::this_thread::get_id());
    const std::set<std::thread::id> distinct(first.begin(), first.end());
    EXPECT_EQ(distinct.size(), 4u);
    // The same threads again, none started anew.
    const int waiting = ReaderThreads::waiting();
    const std::vector<std::thread::id> second = runParts(4);
    EXPECT_EQ(std::set<std::thread::id>(second.begin(), second.end()), distinct);
    EXPECT_EQ(ReaderThreads::waiting(), waiting);
    // Fewer parts than threads, and more: the pool grows to what a run asks for.
    EXPECT_EQ(runParts(2)[0], std::this_thread::get_id());
    const std::vector<std::thread::id> wide = runParts(7);
    EXPECT_EQ(std::set<std::thread::id>(wide.begin(), wide.end()).size(), 7u);
    EXPECT_GE(ReaderThreads::waiting(), 6);
}

TEST(ReaderThreadsTest, ARunWhileAnotherHoldsThePoolFinishesOnThreadsOfItsOwn)
{
    std::atomic<int> started{0};
    std::atomic<int> parts{0};
    std::atomic<bool> hold{true};
    std::thread other([&] {
        ReaderThreads::run(3, [&](std::size_t) {
            ++started;
            while (hold.load())
                std::this_thread::yield();
            ++parts;
        });
    });
    while (started.load() < 3)
        std::this_thread::yield();
    // The other run holds every kept thread: this one must not wait for it.
    std::atomic<int> mine{0};
    ReaderThreads::run(3, [&](std::size_t) { ++mine; });
    EXPECT_EQ(mine.load(), 3);
    EXPECT_EQ(parts.load(), 0);
    hold = false;
    other.join();
    EXPECT_EQ(parts.load(), 3);
}

TEST(ReaderThreadsTest, AChildMadeByForkRunsOnThreadsOfItsOwn)
{
    ReaderThreads::reserve(4);
    runParts(4);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The parent's threads are not in the child: waiting for them would never end
        // (the alarm ends it then, and the test fails).
        alarm(20);
        std::atomic<int> parts{0};
        ReaderThreads::run(4, [&](std::size_t) { ++parts; });
        _exit(parts.load() == 4 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
