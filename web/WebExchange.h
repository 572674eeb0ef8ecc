#pragma once

#include <juce_core/juce_core.h>

// One HTTP exchange of the web client: the request is sent and its reply read on a thread of its own, with an
// overall time limit and a size limit, while the caller waits. A caller that is a juce::Thread stops waiting as soon
// as it is asked to exit: the exchange is cancelled and left to end by itself (within one socket wait), so whoever
// stops that thread never waits for the network. Exchanges still running when the program ends are cancelled and
// waited for then.
struct WebExchange
{
    int status = 0;     // the HTTP status; 0 without a connection
    juce::String body;  // the whole reply; empty unless it came complete
    bool complete = false;

    // The request is a POST when post is set (its parameters in the body).
    static WebExchange run (const juce::URL& url, bool post, int connectionTimeoutMs, int timeLimitMs, juce::int64 maxBytes);
    // Exchanges started and not yet ended (for tests).
    static int numRunning();
};
