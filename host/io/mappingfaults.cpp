#include "mappingfaults.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace {

struct Watched
{
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::size_t> size{0};
    std::atomic<bool> cutShort{false};
};

Watched watched[MappingFaults::capacity];
std::mutex watchLock;
struct sigaction previous;
bool installed = false;

// Passes a fault that is not ours to the handler that was there before.
void passOn(int signal, siginfo_t* info, void* context)
{
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction) {
            previous.sa_sigaction(signal, info, context);
            return;
        }
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
        return;
    }
    // The default action: put it back; returning faults again, and that ends the process.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, nullptr);
}

void onFault(int signal, siginfo_t* info, void* context)
{
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    if (info->si_code == BUS_ADRERR) {
        for (Watched& mapping : watched) {
            const std::uintptr_t begin = mapping.begin.load(std::memory_order_acquire);
            if (begin == 0 || address < begin ||
                address - begin >= mapping.size.load(std::memory_order_acquire))
                continue;
            // The page past the end of the file: zero bytes in its place, read-only like
            // the mapping, and the access is made again on return.
            const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
            void* at = reinterpret_cast<void*>(address & ~(page - 1));
            if (mmap(at, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) ==
                MAP_FAILED)
                break;
            mapping.cutShort.store(true, std::memory_order_release);
            return;
        }
    }
    passOn(signal, info, context);
}

void install()
{
    if (installed)
        return;
    struct sigaction action = {};
    action.sa_sigaction = onFault;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGBUS, &action, &previous) == 0)
        installed = true;
}

} // namespace

bool MappingFaults::watch(const void* begin, std::size_t size)
{
    std::lock_guard<std::mutex> lock(watchLock);
    install();
    if (!installed)
        return false;
    for (Watched& mapping : watched) {
        if (mapping.begin.load(std::memory_order_relaxed) != 0)
            continue;
        mapping.cutShort.store(false, std::memory_order_relaxed);
        mapping.size.store(size, std::memory_order_release);
        mapping.begin.store(reinterpret_cast<std::uintptr_t>(begin), std::memory_order_release);
        return true;
    }
    return false;
}

void MappingFaults::unwatch(const void* begin)
{
    std::lock_guard<std::mutex> lock(watchLock);
    for (Watched& mapping : watched) {
        if (mapping.begin.load(std::memory_order_relaxed) ==
            reinterpret_cast<std::uintptr_t>(begin))
            mapping.begin.store(0, std::memory_order_release);
    }
}

bool MappingFaults::cutShort(const void* begin)
{
    for (const Watched& mapping : watched) {
        if (mapping.begin.load(std::memory_order_acquire) ==
            reinterpret_cast<std::uintptr_t>(begin))
            return mapping.cutShort.load(std::memory_order_acquire);
    }
    return false;
}
