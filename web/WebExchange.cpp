/*
 * Carries out each HTTP exchange on its own thread while the caller waits for an event.
 * WebExchange::run registers the exchange with the Exchanges singleton, whose watchdog thread
 * cancels overdue ones and joins ended ones. Each Exchange has a mutex for its stream, flags,
 * waiter and reply; the singleton's mutex guards the list. Where both are held, the list's mutex
 * is taken first.
 */
#include "web/WebExchange.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
struct Exchange
{
    // The deadline counts from construction, and a negative limit acts as zero. Made at 5000 ms
    // with a limit of 2000, the exchange is due at 7000.
    Exchange (const juce::URL& u, bool p, int connect, int limit, juce::int64 bytes)
        : url (u), post (p), connectionTimeoutMs (connect), maxBytes (bytes),
          due (juce::Time::getMillisecondCounterHiRes() + (double) juce::jmax (0, limit))
    {
    }

    // Exchange thread.
    void perform()
    {
        {
            // Under the lock, an earlier cancel prevents the stream and a later one finds it.
            const std::lock_guard<std::mutex> lock (mutex);
            if (! cancelled)
            {
                stream = std::make_unique<juce::WebInputStream> (url, post);
                stream->withConnectionTimeout (connectionTimeoutMs);
            }
        }
        if (stream == nullptr)
            return finish();
        WebExchange result;
        // Connecting and reading happen without the lock; otherwise cancel would have to wait for
        // the network.
        if (stream->connect (nullptr))
        {
            result.status = stream->getStatusCode();
            juce::MemoryOutputStream bytes;
            char buffer[16384];
            bool tooLong = false;
            for (;;)
            {
                const auto got = stream->read (buffer, (int) sizeof (buffer));
                if (got <= 0)
                    break;
                // Tested before storing, so the buffer never exceeds the limit. With a limit of
                // 20000, a first read of 16384 is kept and a second of 5000 would make 21384,
                // which ends the loop.
                if (bytes.getDataSize() + (size_t) got > (size_t) maxBytes)
                {
                    tooLong = true;
                    break;
                }
                bytes.write (buffer, (size_t) got);
            }
            const std::lock_guard<std::mutex> lock (mutex);
            // A reply that is too long or broken keeps its status but has no body; a cancelled
            // one, including one past its deadline, loses the status too.
            if (! tooLong && ! cancelled && ! stream->isError())
            {
                result.body = bytes.toUTF8();
                result.complete = true;
            }
            else if (cancelled)
                result = {}; // a cut-off reply is no reply
        }
        {
            const std::lock_guard<std::mutex> lock (mutex);
            reply = result;
        }
        finish();
    }

    // Any thread: ends the transfer within one socket wait.
    void cancel()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        cancelled = true;
        if (stream != nullptr)
            stream->cancel();
    }

    void finish()
    {
        // The waiter is signalled under the lock because run clears the pointer under the same
        // lock before its event is destroyed.
        const std::lock_guard<std::mutex> lock (mutex);
        stream.reset();
        done = true;
        ended.notify_all();
        if (waiter != nullptr)
            waiter->signal();
    }

    const juce::URL url;
    const bool post;
    const int connectionTimeoutMs;
    const juce::int64 maxBytes;
    const double due;

    std::mutex mutex;
    std::condition_variable ended;
    std::unique_ptr<juce::WebInputStream> stream;
    // Points to an event on the stack of run; null once that call has stopped waiting.
    juce::WaitableEvent* waiter = nullptr;
    WebExchange reply;
    bool cancelled = false, done = false;
    // Has to be joined before the exchange is destroyed, since destroying a joinable std::thread
    // ends the program. The list's reference keeps the exchange alive until then.
    std::thread thread;
};

// Keeps the running exchanges: cancels those whose time is up, joins those that ended, and at the program's end
// cancels and joins the rest.
class Exchanges
{
public:
    static Exchanges& get()
    {
        static Exchanges instance;
        return instance;
    }

    void start (const std::shared_ptr<Exchange>& exchange)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // The thread is stored under the lock and before the exchange is listed, so the watchdog
        // finds a complete entry.
        exchange->thread = std::thread ([exchange] { exchange->perform(); wakeWatchdog(); });
        running.push_back (exchange);
        // The watchdog starts with the first exchange and then serves all later ones.
        if (! watchdog.joinable())
            watchdog = std::thread ([this] { watch(); });
        wake.notify_all();
    }

    int count()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return (int) running.size();
    }

    static void wakeWatchdog() { get().wake.notify_all(); }

private:
    ~Exchanges()
    {
        std::vector<std::shared_ptr<Exchange>> left;
        {
            const std::lock_guard<std::mutex> lock (mutex);
            stopping = true;
            // Taking the list over leaves the watchdog nothing more to collect. It is joined
            // first, so no two threads join the same exchange.
            left.swap (running);
            wake.notify_all();
        }
        if (watchdog.joinable())
            watchdog.join();
        for (auto& e : left)
        {
            e->cancel();
            if (e->thread.joinable())
                e->thread.join();
        }
    }

    void watch()
    {
        std::unique_lock<std::mutex> lock (mutex);
        while (! stopping)
        {
            const auto now = juce::Time::getMillisecondCounterHiRes();
            double next = now + 1000.0;
            std::vector<std::shared_ptr<Exchange>> ended;
            for (auto it = running.begin(); it != running.end();)
            {
                auto& e = *it;
                bool finished = false;
                {
                    // This lock ends before cancel below takes the same mutex, which is not
                    // recursive.
                    const std::lock_guard<std::mutex> l (e->mutex);
                    finished = e->done;
                }
                if (finished)
                {
                    ended.push_back (e);
                    it = running.erase (it);
                    continue;
                }
                if (e->due <= now)
                    e->cancel();
                else
                    next = juce::jmin (next, e->due);
                ++it;
            }
            if (! ended.empty())
            {
                // Joining without the lock keeps start and count from waiting. The list may change
                // meanwhile, so it is scanned again afterwards.
                lock.unlock();
                for (auto& e : ended)
                    if (e->thread.joinable())
                        e->thread.join();
                ended.clear();
                lock.lock();
                continue;
            }
            // Sleeps until the nearest deadline, at most about a second. With one due in 300 ms
            // the wait is 301000 microseconds; the extra millisecond puts the wake-up past the
            // deadline. The cap also limits the delay when a notification comes before the wait
            // begins.
            wake.wait_for (lock, std::chrono::microseconds ((juce::int64) ((next - now) * 1000.0) + 1000));
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::shared_ptr<Exchange>> running;
    bool stopping = false;
    std::thread watchdog;
};

// Wakes a waiting juce::Thread when it is asked to exit.
struct ExitSignalWaker : juce::Thread::Listener
{
    ExitSignalWaker (juce::Thread* t, juce::WaitableEvent& e) : thread (t), event (e)
    {
        if (thread != nullptr)
            thread->addListener (this);
    }
    ~ExitSignalWaker() override
    {
        if (thread != nullptr)
            thread->removeListener (this);
    }
    void exitSignalSent() override { event.signal(); }
    bool stopRequested() const { return thread != nullptr && thread->threadShouldExit(); }

    juce::Thread* const thread;
    juce::WaitableEvent& event;
};
} // namespace

WebExchange WebExchange::run (const juce::URL& url, bool post, int connectionTimeoutMs, int timeLimitMs, juce::int64 maxBytes)
{
    // Null when the caller is not a juce::Thread; such a caller waits until the exchange ends.
    auto* caller = juce::Thread::getCurrentThread();
    juce::WaitableEvent wakeUp;
    const ExitSignalWaker waker (caller, wakeUp);
    // Tested after the listener is registered: an earlier stop request is seen here, and a later
    // one signals the event.
    if (waker.stopRequested())
        return {};

    auto exchange = std::make_shared<Exchange> (url, post, connectionTimeoutMs, timeLimitMs, maxBytes);
    // Set before the start, while no other thread knows the exchange.
    exchange->waiter = &wakeUp;
    Exchanges::get().start (exchange);

    for (;;)
    {
        // Needs no time-out of its own, since the watchdog cancels an overdue exchange and its end
        // signals the event.
        wakeUp.wait (-1);
        const std::lock_guard<std::mutex> lock (exchange->mutex);
        // A finished reply is returned even if a stop was requested as well.
        if (exchange->done || waker.stopRequested())
        {
            exchange->waiter = nullptr; // the event goes with this call
            if (exchange->done)
                return exchange->reply;
            break;
        }
    }
    // Asked to stop: the exchange is cut off and ends by itself.
    exchange->cancel();
    return {};
}

int WebExchange::numRunning()
{
    // An ended exchange still counts until the watchdog takes it off the list.
    return Exchanges::get().count();
}
