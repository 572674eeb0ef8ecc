#pragma once

#include "WebTestFixture.h"
#include "web/BrowserLauncher.h"
#include "web/PartnerLoginManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

namespace ql::test
{
// The browser opener replaced by a recorder of the addresses it was given, for as long as the scope lasts.
struct RecordedBrowser
{
    RecordedBrowser()
    {
        setBrowserSpawnForTesting ([this] (const juce::String& address) {
            const std::lock_guard<std::mutex> lock (mutex);
            addresses.add (address);
            return true;
        });
    }
    ~RecordedBrowser() { setBrowserSpawnForTesting ({}); }

    juce::StringArray recorded() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return addresses;
    }
    juce::String last() const
    {
        const auto all = recorded();
        return all.isEmpty() ? juce::String() : all[all.size() - 1];
    }
    // A parameter of the last recorded address, decoded.
    juce::String parameter (const juce::String& name) const
    {
        const juce::URL url (last());
        const auto index = url.getParameterNames().indexOf (name);
        return index >= 0 ? url.getParameterValues()[index] : juce::String();
    }

    mutable std::mutex mutex;
    juce::StringArray addresses;
};

// The lowest port that the kernel hands out to connections that name none (the local end of every outgoing
// connection and every listener on port 0, of any process), 32768 unless the machine says otherwise.
inline int lowestEphemeralPort()
{
    const auto range = juce::File ("/proc/sys/net/ipv4/ip_local_port_range").loadFileAsString().trim();
    const auto low = range.upToFirstOccurrenceOf ("\t", false, false).trim().getIntValue();
    return low > 0 ? low : 32768;
}

// A range of consecutive loopback ports that nothing listens on at the moment. It lies under the ports the
// kernel hands out by itself, so that the connections of tests running side by side cannot take it meanwhile.
inline int findFreePortRange (int count)
{
    juce::Random random;
    const auto top = juce::jmax (12000, lowestEphemeralPort()) - count;
    for (int attempt = 0; attempt < 200; ++attempt)
    {
        const auto first = 10000 + random.nextInt (top - 10000);
        bool free = true;
        for (int p = first; p < first + count && free; ++p)
        {
            juce::StreamingSocket probe;
            free = probe.createListener (p, "127.0.0.1");
        }
        if (free)
            return first;
    }
    return 0;
}

// Change messages of a broadcaster, counted when they arrive on the message thread.
struct ChangeCounter : public juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        if (juce::MessageManager::getInstance()->isThisTheMessageThread())
            ++count;
        else
            ++offThread;
    }
    int count = 0, offThread = 0;
};

// Whether a TCP connection to the port of 127.0.0.1 is accepted.
inline bool acceptsConnections (int port)
{
    juce::StreamingSocket client;
    return client.connect ("127.0.0.1", port, 2000);
}

// Sends the bytes on a new connection and returns everything answered until the listener closes it.
inline juce::String exchange (int port, const juce::String& request)
{
    juce::StreamingSocket client;
    if (! client.connect ("127.0.0.1", port, 5000))
        return "<no connection>";
    client.write (request.toRawUTF8(), (int) request.getNumBytesAsUTF8());
    juce::MemoryOutputStream answer;
    char buffer[4096];
    const auto end = juce::Time::getMillisecondCounter() + 30000;
    while (juce::Time::getMillisecondCounter() < end)
    {
        const auto ready = client.waitUntilReady (true, 100);
        if (ready < 0)
            break;
        if (ready == 0)
            continue;
        const auto got = client.read (buffer, (int) sizeof (buffer), false);
        if (got <= 0)
            break;
        answer.write (buffer, (size_t) got);
    }
    return answer.toString();
}

inline juce::String redirectTo (int port, const juce::String& query, const juce::String& host = {})
{
    return "GET /?" + query + " HTTP/1.1\r\nHost: " + (host.isNotEmpty() ? host : "127.0.0.1:" + juce::String (port))
           + "\r\nUser-Agent: test\r\n\r\n";
}

inline juce::String pollTo (int port, const juce::String& query)
{
    return "GET /sso-token" + query + " HTTP/1.1\r\nHost: 127.0.0.1:" + juce::String (port) + "\r\n\r\n";
}

// The page key that a served page polls with.
inline juce::String pageKeyIn (const juce::String& page)
{
    return page.fromFirstOccurrenceOf ("/sso-token?k=", false, false).initialSectionContainingOnly ("0123456789abcdef");
}

inline juce::String bodyOf (const juce::String& answer)
{
    return answer.fromFirstOccurrenceOf ("\r\n\r\n", false, false);
}
} // namespace ql::test
