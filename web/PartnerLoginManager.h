#pragma once

#include "web/LoginRequestCheck.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

// Google sign-in through the system browser. startGoogleLogin binds a listener on 127.0.0.1 (the first free port of
// its range) and opens Google's authorisation page with that loopback address as the redirect. The listener thread
// takes the authorisation code from the browser's redirect, answers a page that polls this listener for the
// single-sign-on token, and tells its change listeners (on the message thread, once per run). The sign-in screen
// exchanges the code and hands the service's token back with setSsoToken; the page's next poll receives it and
// the run ends.
//
// The listener answers only the one redirect (with the run's random state) and the token polls of the page it
// served (with the page's random key), each addressed to "127.0.0.1:<port>"; everything else is refused. A run
// ends once the token was delivered, or after its time limit (ten minutes) without one.
class PartnerLoginManager : public juce::Thread,
                            public juce::ChangeBroadcaster,
                            public juce::DeletedAtShutdown
{
public:
    explicit PartnerLoginManager (int firstPort = 8080, int numPorts = 6);
    ~PartnerLoginManager() override;

    void run() override;

    // Message thread. Stops a run that is still going, binds a port, starts the listener and opens the browser.
    // Shows "Login Failed" when no port of the range binds, and that no browser could be opened when none could;
    // false in both cases.
    bool startGoogleLogin();

    // Message thread: the token the served page is to receive.
    void setSsoToken (const juce::String& token);

    // The URL-decoded code of the accepted redirect, empty until one arrived.
    juce::String getAuthCode() const;
    // The port the current (or last) run listens on.
    int getPort() const { return port.load(); }
    bool isTokenSent() const;

    // How long a run waits for its token (ten minutes unless changed, e.g. by tests). Takes effect at the next start.
    void setRunTimeLimit (int milliseconds) { runTimeLimitMs = milliseconds; }

    // After the token has been answered, how long the run stays before it ends.
    static constexpr int lingerAfterTokenMs = 2000;
    // How long one connection may take to deliver its request head.
    static constexpr int requestTimeoutMs = 2000;
    // The most connections whose request heads are awaited at once.
    static constexpr int maxPendingConnections = 64;

private:
    enum class Served
    {
        other,
        tokenDelivered
    };

    struct Pending;

    void stopRun();
    void closeListener();
    Served answer (juce::StreamingSocket& connection, const LoginRequestVerdict& verdict);
    LoginRunState currentRunState() const;
    void postChangeMessage();

    const int firstPort, numPorts;
    std::atomic<int> port;
    juce::String authCode;
    juce::String ssoToken;
    bool tokenSent = false;
    LoginRunState runState;
    juce::String accountSite, accountStylesheet; // read from the settings at the start of a run
    mutable juce::CriticalSection stateLock;

    std::unique_ptr<juce::StreamingSocket> listenSocket;
    juce::CriticalSection listenerLock;

    int runTimeLimitMs = 10 * 60 * 1000;
    juce::uint32 runDeadline = 0;
    std::atomic<int> runNumber { 0 };
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    JUCE_DECLARE_WEAK_REFERENCEABLE (PartnerLoginManager)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PartnerLoginManager)
};
