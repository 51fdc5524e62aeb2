// The crew of a run: every part of every job runs once, whichever thread
// takes it; the parts of a loop cover its items once, in contiguous shares
// that do not depend on which thread runs them; a part that stalls holds up
// none of the others.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include "core/thread_pool.h"

namespace nivra {
namespace {

TEST(ThreadPool, EveryPartOfEveryJobRunsOnce) {
  for (const int threads : {1, 2, 3, 4, 8}) {
    SCOPED_TRACE(threads);
    thread_pool crew(threads);
    ASSERT_EQ(crew.size(), threads);
    std::vector<std::atomic<int>> runs(static_cast<std::size_t>(threads));
    constexpr int jobs = 20000;
    for (int j = 0; j < jobs; ++j) crew.run([&](int part) { runs[static_cast<std::size_t>(part)] += 1; });
    for (int p = 0; p < threads; ++p) EXPECT_EQ(runs[static_cast<std::size_t>(p)].load(), jobs) << p;
  }
}

TEST(ThreadPool, TheCrewCanBeMadeAgainAtAnySize) {
  thread_pool crew;
  EXPECT_EQ(crew.size(), 1);
  for (const int threads : {4, 2, 2, 7, 1, 3}) {
    crew.resize(threads);
    EXPECT_EQ(crew.size(), threads);
    std::atomic<int> sum{0};
    crew.run([&](int part) { sum += part + 1; });
    EXPECT_EQ(sum.load(), threads * (threads + 1) / 2);
  }
  crew.resize(0);
  EXPECT_EQ(crew.size(), 1);
  crew.resize(2);
  EXPECT_EQ(crew.size(), 2);
}

// Under a cap on the process's memory the system refuses the stacks of
// new threads: the crew is made of the threads that started, says why the
// others did not, and runs every part of a job on them. Run in a child
// process, whose cap leaves the test alone; the child's status says what
// failed (a refusal the crew let through ends it on a signal).
TEST(ThreadPool, ThreadsTheSystemRefusesLeaveASmallerCrewThatRunsEveryPart) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    if (pages <= 0) ::_exit(10);
    // Room for a thread stack or two (8 MiB each), not for eight.
    const rlim_t cap = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (20u << 20);
    const rlimit limit{cap, cap};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(11);
    thread_pool crew;
    std::string refusal;
    const int threads = crew.resize(8, &refusal);
    if (threads < 1 || threads >= 8 || crew.size() != threads) ::_exit(12);
    if (refusal.empty()) ::_exit(13);
    std::atomic<int> sum{0};
    crew.run([&](int part) { sum += part + 1; }, 8);
    ::_exit(sum.load() == 36 ? 0 : 14);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended on signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ThreadPool, ThePartsOfALoopCoverItsItemsOnceInOrder) {
  thread_pool crew(4);
  for (const int n : {0, 1, 3, 4, 5, 1000, 1001}) {
    for (const int parts : {1, 2, 3, 4}) {
      SCOPED_TRACE(::testing::Message() << n << " items, " << parts << " parts");
      std::vector<int> seen(static_cast<std::size_t>(n) + 1, 0);
      std::vector<item_range> ranges(static_cast<std::size_t>(parts));
      for_parts(crew, n, parts, [&](int first, int last, int part) {
        ranges[static_cast<std::size_t>(part)] = {first, last};
        for (int i = first; i <= last; ++i) seen[static_cast<std::size_t>(i)] += 1;
      });
      for (int i = 1; i <= n; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], 1) << i;
      // Contiguous shares in part order, as share_of gives them.
      int next = 1;
      for (int p = 0; p < parts; ++p) {
        const item_range r = share_of(1, n, p, parts);
        if (parts > 1) {
          EXPECT_EQ(ranges[static_cast<std::size_t>(p)].begin, r.begin);
          EXPECT_EQ(ranges[static_cast<std::size_t>(p)].end, r.end);
        }
        EXPECT_EQ(r.begin, next);
        next = r.end + 1;
      }
      EXPECT_EQ(next, n + 1);
    }
  }
}

// One part stalls (as when the machine switches its thread out): the other
// parts are taken by the threads that are free, the caller among them, and
// the job ends when the stalled part does.
TEST(ThreadPool, AStalledPartHoldsUpNoneOfTheOthers) {
  thread_pool crew(4);
  std::atomic<int> finished_before_stall_ended{0};
  std::atomic<bool> stall_over{false};
  const auto start = std::chrono::steady_clock::now();
  crew.run([&](int part) {
    if (part == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      stall_over = true;
      return;
    }
    if (!stall_over) finished_before_stall_ended += 1;
  });
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  EXPECT_TRUE(stall_over.load());
  EXPECT_EQ(finished_before_stall_ended.load(), 3);
}

// Jobs of few and of many parts in turn, back to back: a thread still in
// the loop of one job when the next is handed out takes no part of either
// that is not its own (a part taken twice, or a part past the job's count,
// would also leave the caller waiting for ever on a count it overshot).
TEST(ThreadPool, AThreadLateFromOneJobTakesNoPartOfTheNext) {
  for (const int threads : {2, 4, 8}) {
    SCOPED_TRACE(threads);
    thread_pool crew(threads);
    const int sizes[2] = {2, 4 * threads};
    std::vector<std::atomic<int>> runs(static_cast<std::size_t>(sizes[1]));
    std::atomic<int> strays{0};
    constexpr int jobs = 200000;
    for (int j = 0; j < jobs; ++j) {
      const int parts = sizes[j % 2];
      crew.run(
          [&](int part) {
            if (part < 0 || part >= parts)
              strays += 1;
            else
              runs[static_cast<std::size_t>(part)].fetch_add(1, std::memory_order_relaxed);
          },
          parts);
    }
    EXPECT_EQ(strays.load(), 0);
    for (int p = 0; p < sizes[1]; ++p)
      EXPECT_EQ(runs[static_cast<std::size_t>(p)].load(), p < sizes[0] ? jobs : jobs / 2) << p;
  }
}

}  // namespace
}  // namespace nivra
