#include "framework/ModulationPass.h"

#include <atomic>
#include <thread>

namespace
{
std::atomic<int> runningPasses{0};
thread_local int passDepth = 0;
} // namespace

ModulationPass::ModulationPass() noexcept
{
    if (passDepth++ == 0)
    {
        runningPasses.fetch_add (1, std::memory_order_seq_cst);
        // Orders the count before the pass's reads of weak references.
        std::atomic_thread_fence (std::memory_order_seq_cst);
    }
}

ModulationPass::~ModulationPass() noexcept
{
    if (--passDepth == 0)
        runningPasses.fetch_sub (1, std::memory_order_release);
}

void ModulationPass::waitForRunningPasses() noexcept
{
    if (passDepth > 0)
        return;
    // Orders the caller's clearing of its weak references before the look at the count.
    std::atomic_thread_fence (std::memory_order_seq_cst);
    while (runningPasses.load (std::memory_order_acquire) != 0)
        std::this_thread::yield();
}
