#include "readerthreads.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// The threads and what they are given. Never destroyed: the threads wait for work until
// the process ends, and a child made by fork() keeps its copy (its threads are the
// parent's, not there) beside one of its own. Plain detached threads, whose start holds
// nothing but what the pool holds too: nothing is owned by a thread alone, which in a
// child, where the thread is gone, would be memory lost.
class Pool
{
public:
    explicit Pool(Pool* parents) : m_parents(parents) {}

    // Grows to @p count - 1 workers; the ones that cannot be started are left out.
    void reserve(std::size_t count)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        while (m_workers.size() + 1 < count) {
            auto start = std::make_unique<Start>(Start{this, m_workers.size() + 1, m_generation});
            pthread_t thread;
            if (pthread_create(&thread, nullptr, &Pool::begin, start.get()) != 0)
                return;
            pthread_detach(thread);
            m_workers.push_back(std::move(start));
        }
    }

    std::size_t workers()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_workers.size();
    }

    // With the run lock held: task(1..count-1) on the workers there are, then waits.
    // Returns the first index left for the caller.
    std::size_t start(std::size_t count, const std::function<void(std::size_t)>* task)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_task = task;
        m_count = std::min(count, m_workers.size() + 1);
        m_left = m_count - 1;
        ++m_generation;
        m_wake.notify_all();
        return m_count;
    }

    void wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [this] { return m_left == 0; });
        m_task = nullptr;
    }

    std::mutex& runLock() { return m_run; }
    const Pool* parents() const { return m_parents; }
    pid_t owner() const { return m_owner; }

private:
    struct Start
    {
        Pool* pool;
        std::size_t index;
        std::uint64_t seen;
    };

    static void* begin(void* start)
    {
        const Start& from = *static_cast<const Start*>(start);
        from.pool->work(from.index, from.seen);
        return nullptr;
    }

    // @p seen: the run going on when the thread was made, not its to take part in.
    [[noreturn]] void work(std::size_t index, std::uint64_t seen)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_generation != seen; });
            seen = m_generation;
            if (index >= m_count)
                continue;
            const std::function<void(std::size_t)>* task = m_task;
            lock.unlock();
            (*task)(index);
            lock.lock();
            if (--m_left == 0)
                m_done.notify_one();
        }
    }

    const pid_t m_owner = getpid();
    std::mutex m_run;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    Pool* const m_parents; ///< a parent process's pool, kept as it was
    std::vector<std::unique_ptr<Start>> m_workers;
    const std::function<void(std::size_t)>* m_task = nullptr;
    std::size_t m_count = 0;
    std::size_t m_left = 0;
    std::uint64_t m_generation = 0;
};

std::mutex poolLock;
Pool* currentPool = nullptr;

Pool& pool()
{
    std::lock_guard<std::mutex> lock(poolLock);
    if (!currentPool || currentPool->owner() != getpid())
        currentPool = new Pool(currentPool); // the one before, if any, is a parent's
    return *currentPool;
}

// Without the pool: a thread of its own for each part but the first.
void runAlone(std::size_t count, const std::function<void(std::size_t)>& task)
{
    std::vector<std::thread> threads;
    threads.reserve(count);
    std::vector<std::size_t> here{0};
    for (std::size_t i = 1; i < count; ++i) {
        try {
            threads.emplace_back(task, i);
        } catch (const std::system_error&) {
            here.push_back(i);
        }
    }
    for (const std::size_t i : here)
        task(i);
    for (std::thread& thread : threads)
        thread.join();
}

} // namespace

void ReaderThreads::reserve(int count)
{
    if (count > 1)
        pool().reserve(std::size_t(count));
}

void ReaderThreads::run(std::size_t count, const std::function<void(std::size_t)>& task)
{
    if (count == 0)
        return;
    if (count == 1) {
        task(0);
        return;
    }
    Pool& threads = pool();
    std::unique_lock<std::mutex> mine(threads.runLock(), std::try_to_lock);
    if (!mine.owns_lock()) {
        runAlone(count, task);
        return;
    }
    threads.reserve(count);
    const std::size_t first = threads.start(count, &task);
    task(0);
    for (std::size_t i = first; i < count; ++i)
        task(i); // no thread could be started for these
    threads.wait();
}

int ReaderThreads::waiting()
{
    return int(pool().workers());
}
