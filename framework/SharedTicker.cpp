#include "framework/SharedTicker.h"

#include <map>

// The timer of one interval. It lives while it has subscriptions; the last one to leave deletes it, or, when that
// happens during a tick, the tick does once it is over.
class SharedTicker::Beat : private juce::Timer
{
public:
    explicit Beat (int intervalMs) : interval (intervalMs) {}

    static std::map<int, Beat*>& all()
    {
        static std::map<int, Beat*> beats;
        return beats;
    }

    void add (Subscription& s)
    {
        subscriptions.add (&s);
        if (! isTimerRunning())
            startTimer (interval);
    }

    void remove (Subscription& s)
    {
        subscriptions.removeFirstMatchingValue (&s);
        if (! subscriptions.isEmpty())
            return;
        stopTimer();
        if (! ticking)
            retire();
    }

    int size() const { return subscriptions.size(); }

private:
    void timerCallback() override
    {
        {
            const juce::ScopedValueSetter<bool> inTick (ticking, true);
            // Those present at the tick's start are called once each, unless one ended before its turn.
            const auto due = subscriptions;
            for (auto* s : due)
                if (subscriptions.contains (s))
                    s->callback();
        }
        if (subscriptions.isEmpty())
            retire();
    }

    void retire()
    {
        all().erase (interval);
        delete this;
    }

    const int interval;
    bool ticking = false;
    juce::Array<Subscription*> subscriptions;
};

SharedTicker::Subscription::Subscription (int intervalMs, std::function<void()> tick)
    : interval (juce::jmax (1, intervalMs)), callback (std::move (tick))
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& beat = Beat::all()[interval];
    if (beat == nullptr)
        beat = new Beat (interval);
    beat->add (*this);
}

SharedTicker::Subscription::~Subscription()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto found = Beat::all().find (interval);
    if (found != Beat::all().end())
        found->second->remove (*this);
}

int SharedTicker::countSubscriptions (int intervalMs)
{
    const auto found = Beat::all().find (intervalMs);
    return found != Beat::all().end() ? found->second->size() : 0;
}
