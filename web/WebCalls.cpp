/*
 * Runs blocking calls on a pool of four threads and posts each result to the message thread, with
 * an atomic counter for the calls still on their way.
 */
#include "web/WebCalls.h"

#include <atomic>

namespace
{
std::atomic<int> pending { 0 };

// A few threads for the whole program; the calls they run end within the web client's time limits.
class WebCallPool : public juce::ThreadPool, public juce::DeletedAtShutdown
{
public:
    WebCallPool() : juce::ThreadPool (4) {}
    ~WebCallPool() override
    {
        // Waits up to 30 seconds for running jobs before the singleton pointer is cleared.
        removeAllJobs (true, 30000);
        clearSingletonInstance();
    }
    JUCE_DECLARE_SINGLETON (WebCallPool, false)
};
JUCE_IMPLEMENT_SINGLETON (WebCallPool)
} // namespace

void WebCalls::run (std::function<juce::ValueTree()> call, std::function<void (juce::ValueTree)> then)
{
    ++pending;
    WebCallPool::getInstance()->addJob (
        [call = std::move (call), then = std::move (then)]() mutable
        {
            auto result = call();
            const auto posted = juce::MessageManager::callAsync (
                [then = std::move (then), result]() mutable
                {
                    // Lowered first, so that a continuation reading numPending does not count
                    // itself.
                    --pending;
                    then (result);
                });
            // Without a posted message no hand-over would lower the count.
            if (! posted)
                --pending;
        });
}

int WebCalls::numPending()
{
    return pending.load();
}
