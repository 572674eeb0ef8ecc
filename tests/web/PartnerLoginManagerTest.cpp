// The browser sign-in listener over real loopback sockets: the one redirect and the page's token polls are
// answered, everything else is refused, and a run binds once, ends on time and survives peers that hang up.
#include "SignInTestSupport.h"

#include "ui/DisplayWindow.h"
#include "web/JsonText.h"
#include "web/WebServiceConstants.h"

#include <csignal>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>

using namespace ql::test;

namespace
{
class SignInListener : public ::testing::Test
{
protected:
    void SetUp() override
    {
        first = findFreePortRange (6);
        ASSERT_GT (first, 0);
        clearShownDisplayMessages();
        manager = std::make_unique<PartnerLoginManager> (first, 6);
        manager->addChangeListener (&changes);
    }

    void TearDown() override
    {
        if (manager != nullptr)
            manager->removeChangeListener (&changes);
        manager.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    // Starts a run and returns the state of the address it opened.
    juce::String start()
    {
        const auto before = browser.recorded().size();
        manager->startGoogleLogin();
        EXPECT_EQ (browser.recorded().size(), before + 1);
        return browser.parameter ("state");
    }

    int port() const { return manager->getPort(); }

    // Sends the valid redirect and returns the page key of the answered page.
    juce::String acceptRedirect (const juce::String& state, const juce::String& code = "x")
    {
        const auto page = exchange (port(), redirectTo (port(), "state=" + state + "&code=" + code));
        EXPECT_TRUE (page.startsWith ("HTTP/1.1 200 OK\r\n")) << page;
        return pageKeyIn (page);
    }

    // Waits for the change messages that are due and lets any that are not due show up.
    void settleChanges (int expected)
    {
        pumpUntil ([&] { return changes.count >= expected; }, 20000);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }

    RecordedBrowser browser;
    ChangeCounter changes;
    int first = 0;
    std::unique_ptr<PartnerLoginManager> manager;
};

// Whether an answer's body is exactly the object {"pending": true}.
bool isPending (const juce::String& answer)
{
    const auto parsed = juce::JSON::parse (bodyOf (answer));
    auto* object = parsed.getDynamicObject();
    return object != nullptr && object->getProperties().size() == 1 && parsed["pending"].isBool() && (bool) parsed["pending"];
}

// Listening sockets on a port of this machine, from the kernel's table.
int listenersOn (int port)
{
    std::ifstream table ("/proc/net/tcp");
    std::string line;
    int found = 0;
    std::getline (table, line);
    while (std::getline (table, line))
    {
        const auto fields = juce::StringArray::fromTokens (juce::String (line), " ", "");
        juce::StringArray parts;
        for (const auto& f : fields)
            if (f.isNotEmpty())
                parts.add (f);
        if (parts.size() > 3 && parts[1].fromLastOccurrenceOf (":", false, false).getHexValue32() == port
            && parts[3] == "0A")
            ++found;
    }
    return found;
}
} // namespace

TEST_F (SignInListener, AnswersTheRedirectThenTheTokenOnceAndEnds)
{
    juce::StreamingSocket occupier;
    ASSERT_TRUE (occupier.createListener (first, "127.0.0.1"));

    const auto earlierState = start();
    const auto state = start();
    ASSERT_EQ (port(), first + 1);

    const auto address = browser.last();
    EXPECT_TRUE (address.startsWith ("https://"));
    EXPECT_TRUE (address.contains ("redirect_uri=http://127.0.0.1:" + juce::String (first + 1) + "&"));
    EXPECT_TRUE (address.contains ("response_type=code"));
    EXPECT_EQ (browser.parameter ("client_id"), juce::String (googleClientId));
    EXPECT_EQ (browser.parameter ("scope"), "email profile");
    EXPECT_GE (state.length(), 32);
    EXPECT_TRUE (state.containsOnly ("0123456789abcdef"));
    EXPECT_NE (state, earlierState);

    const auto page = exchange (port(), redirectTo (port(), "state=" + state + "&code=4%2F0Ab-c_d&scope=email"));
    EXPECT_TRUE (page.startsWith ("HTTP/1.1 200 OK\r\n")) << page;
    const auto headers = page.upToFirstOccurrenceOf ("\r\n\r\n", false, false);
    EXPECT_EQ (juce::StringArray::fromLines (headers).size(), 2);
    EXPECT_TRUE (headers.contains ("\r\nContent-Type: text/html"));
    EXPECT_FALSE (headers.containsIgnoreCase ("Content-Length"));
    EXPECT_TRUE (page.contains ("Login Successful!"));
    EXPECT_TRUE (page.contains ("spinner"));
    EXPECT_TRUE (page.contains ("/sso-token?k="));
    const auto key = pageKeyIn (page);
    EXPECT_GE (key.length(), 32);

    settleChanges (1);
    EXPECT_EQ (changes.count, 1);
    EXPECT_EQ (changes.offThread, 0);
    EXPECT_EQ (manager->getAuthCode(), "4/0Ab-c_d");

    const auto pending = exchange (port(), pollTo (port(), "?k=" + key));
    EXPECT_TRUE (pending.startsWith ("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n")) << pending;
    EXPECT_TRUE (isPending (pending)) << pending;

    // Every character JSON requires is escaped: quote, backslash and control characters (BEL has no short escape).
    const auto token = juce::String ("a\"b\\c\a\x01\t/") + juce::String::charToString (0xe9);
    EXPECT_EQ (jsonStringLiteral (juce::String::charToString (0x1f600)), "\"\\ud83d\\ude00\""); // a surrogate pair
    manager->setSsoToken (token);
    const auto tokenAnswer = exchange (port(), pollTo (port(), "?k=" + key));
    EXPECT_TRUE (tokenAnswer.startsWith ("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n"));
    const auto body = bodyOf (tokenAnswer);
    EXPECT_TRUE (body.contains ("\\u0007")) << body;
    EXPECT_TRUE (body.contains ("\\u0001")) << body;
    EXPECT_FALSE (body.contains ("\\a")) << body;
    for (auto p = body.getCharPointer(); ! p.isEmpty(); ++p)
        EXPECT_TRUE (*p >= 0x20 && *p < 0x7f) << "raw character " << (int) *p;
    const auto parsed = juce::JSON::parse (body);
    ASSERT_NE (parsed.getDynamicObject(), nullptr) << tokenAnswer;
    EXPECT_EQ (parsed.getDynamicObject()->getProperties().size(), 1);
    EXPECT_EQ (parsed["token"].toString(), token);
    EXPECT_TRUE (manager->isTokenSent());

    EXPECT_TRUE (pumpUntil ([&] { return ! acceptsConnections (first + 1); }, 20000));
    EXPECT_TRUE (pumpUntil ([&] { return ! manager->isThreadRunning(); }, 20000));
    EXPECT_EQ (changes.count, 1);
}

TEST_F (SignInListener, RefusesEverythingButTheExpectedRequests)
{
    struct Row
    {
        const char* name;
        std::function<juce::String (int port, const juce::String& state)> request;
    };
    const std::vector<Row> rows {
        { "wrong state", [] (int p, const juce::String&) { return redirectTo (p, "state=WRONG&code=x"); } },
        { "no state", [] (int p, const juce::String&) { return redirectTo (p, "code=x"); } },
        { "empty code", [] (int p, const juce::String& s) { return redirectTo (p, "state=" + s + "&code="); } },
        { "control character", [] (int p, const juce::String& s) { return redirectTo (p, "state=" + s + "&code=a%0Ab"); } },
        { "code too long",
          [] (int p, const juce::String& s) { return redirectTo (p, "state=" + s + "&code=" + juce::String::repeatedString ("a", 2049)); } },
        { "referer",
          [] (int p, const juce::String& s) {
              return "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1:" + juce::String (p) + "\r\nReferer: http://127.0.0.1:"
                     + juce::String (p) + "/?code=x&state=" + s + "\r\n\r\n";
          } },
        { "post",
          [] (int p, const juce::String& s) {
              return "POST /?state=" + s + "&code=x HTTP/1.1\r\nHost: 127.0.0.1:" + juce::String (p) + "\r\n\r\n";
          } },
        { "other path",
          [] (int p, const juce::String& s) {
              return "GET /x?state=" + s + "&code=x HTTP/1.1\r\nHost: 127.0.0.1:" + juce::String (p) + "\r\n\r\n";
          } },
        { "wrong host",
          [] (int p, const juce::String& s) { return redirectTo (p, "state=" + s + "&code=x", "attacker.example:" + juce::String (p)); } },
        { "oversized",
          [] (int p, const juce::String& s) {
              return "GET /?state=" + s + "&code=x HTTP/1.1\r\nHost: 127.0.0.1:" + juce::String (p) + "\r\n"
                     + juce::String::repeatedString ("X-Filler: " + juce::String::repeatedString ("f", 90) + "\r\n", 200) + "\r\n";
          } },
        { "poll before any redirect", [] (int p, const juce::String&) { return pollTo (p, "?k=0"); } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto state = start();
        const auto before = changes.count;
        const auto refusal = exchange (port(), row.request (port(), state));
        EXPECT_FALSE (refusal.contains ("200")) << refusal;
        EXPECT_TRUE (refusal.isEmpty() || refusal.startsWith ("HTTP/1.1 4")) << refusal;
        EXPECT_TRUE (bodyOf (refusal).isEmpty());
        EXPECT_TRUE (manager->getAuthCode().isEmpty());

        acceptRedirect (state, "after");
        settleChanges (before + 1);
        EXPECT_EQ (changes.count, before + 1);
        EXPECT_EQ (manager->getAuthCode(), "after");
    }
}

TEST_F (SignInListener, TakesTheCodeOnceAndGivesTheTokenOnlyToThePage)
{
    const auto state = start();
    const auto key = acceptRedirect (state, "first");
    settleChanges (1);

    const auto second = exchange (port(), redirectTo (port(), "state=" + state + "&code=second"));
    EXPECT_TRUE (second.startsWith ("HTTP/1.1 4")) << second;
    settleChanges (1);
    EXPECT_EQ (changes.count, 1);
    EXPECT_EQ (manager->getAuthCode(), "first");

    manager->setSsoToken ("secret-token");
    for (const auto* query : { "", "?k=wrong", "?k=", "?x=1" })
    {
        const auto refusal = exchange (port(), pollTo (port(), query));
        EXPECT_TRUE (refusal.startsWith ("HTTP/1.1 4")) << query << refusal;
        EXPECT_FALSE (refusal.contains ("secret-token"));
    }
    EXPECT_FALSE (manager->isTokenSent());
    EXPECT_TRUE (exchange (port(), pollTo (port(), "?k=" + key)).contains ("secret-token"));
}

// Idle connections (a browser's spare ones, or anything else on this machine) hold only themselves: the redirect
// is answered while they are all still open, and each is dropped once its own time is up.
TEST_F (SignInListener, ServesTheRedirectWhateverIdleConnectionsAreOpen)
{
    const auto state = start();
    std::vector<std::unique_ptr<juce::StreamingSocket>> idle;
    for (int i = 0; i < 8; ++i)
    {
        idle.push_back (std::make_unique<juce::StreamingSocket>());
        ASSERT_TRUE (idle.back()->connect ("127.0.0.1", port(), 5000));
    }
    idle.front()->write ("GET /", 5); // one that starts a request and never finishes it

    const auto page = exchange (port(), redirectTo (port(), "state=" + state + "&code=quick"));
    EXPECT_TRUE (page.startsWith ("HTTP/1.1 200 OK")) << page;
    EXPECT_EQ (manager->getAuthCode(), "quick");
    // Answered before any idle connection was let go: none of them has been closed yet.
    int stillOpen = 0;
    for (auto& socket : idle)
        stillOpen += socket->waitUntilReady (true, 0) == 0 ? 1 : 0;
    EXPECT_EQ (stillOpen, 8);

    for (auto& socket : idle)
    {
        char byte = 0;
        EXPECT_LE (socket->read (&byte, 1, true), 0);
    }
}

TEST_F (SignInListener, DropsAnIdleConnectionAndReadsASplitRequestWhole)
{
    auto state = start();
    {
        juce::StreamingSocket idle;
        ASSERT_TRUE (idle.connect ("127.0.0.1", port(), 5000));
        // Meanwhile the browser's redirect arrives on a second connection: answered at once; the idle one is
        // dropped when its own time is up.
        const auto page = exchange (port(), redirectTo (port(), "state=" + state + "&code=late"));
        EXPECT_TRUE (page.startsWith ("HTTP/1.1 200 OK")) << page;
        char byte = 0;
        EXPECT_LE (idle.read (&byte, 1, true), 0);
    }
    EXPECT_EQ (manager->getAuthCode(), "late");

    state = start();
    juce::StreamingSocket client;
    ASSERT_TRUE (client.connect ("127.0.0.1", port(), 5000));
    const auto request = redirectTo (port(), "state=" + state + "&code=pieces");
    const auto third = request.length() / 3;
    for (const auto& piece : { request.substring (0, third), request.substring (third, 2 * third), request.substring (2 * third) })
    {
        client.write (piece.toRawUTF8(), (int) piece.getNumBytesAsUTF8());
        juce::Thread::sleep (100);
    }
    char buffer[16] = {};
    EXPECT_EQ (client.read (buffer, 15, true), 15);
    EXPECT_EQ (juce::String (buffer), "HTTP/1.1 200 OK");
    EXPECT_EQ (manager->getAuthCode(), "pieces");
}

TEST_F (SignInListener, ListensOnLoopbackOnly)
{
    juce::String outside;
    for (const auto& address : juce::IPAddress::getAllAddresses (false))
        if (address.toString() != "127.0.0.1" && ! address.toString().startsWith ("127.") && ! address.isNull())
            outside = address.toString();
    if (outside.isEmpty())
        GTEST_SKIP() << "this machine has no address outside loopback";

    start();
    juce::StreamingSocket client;
    EXPECT_FALSE (client.connect (outside, port(), 2000));
    EXPECT_TRUE (acceptsConnections (port()));
}

TEST_F (SignInListener, WithEveryPortTakenNothingIsOpened)
{
    std::vector<std::unique_ptr<juce::StreamingSocket>> occupiers;
    for (int p = first; p < first + 6; ++p)
    {
        occupiers.push_back (std::make_unique<juce::StreamingSocket>());
        ASSERT_TRUE (occupiers.back()->createListener (p, "127.0.0.1"));
    }
    manager->startGoogleLogin();
    EXPECT_TRUE (browser.recorded().isEmpty());
    EXPECT_TRUE (getShownDisplayMessages().contains ("Login Failed"));
    EXPECT_FALSE (manager->isThreadRunning());
}

TEST_F (SignInListener, ARestartForgetsTheEarlierRun)
{
    const auto oldState = start();
    const auto oldKey = acceptRedirect (oldState, "old");
    manager->setSsoToken ("old-token");
    settleChanges (1);

    const auto newState = start();
    EXPECT_NE (newState, oldState);
    EXPECT_EQ (listenersOn (port()), 1);
    EXPECT_TRUE (manager->getAuthCode().isEmpty());

    const auto stale = exchange (port(), redirectTo (port(), "state=" + oldState + "&code=stale"));
    EXPECT_TRUE (stale.startsWith ("HTTP/1.1 4")) << stale;
    EXPECT_TRUE (exchange (port(), pollTo (port(), "?k=" + oldKey)).startsWith ("HTTP/1.1 4"));

    const auto newKey = acceptRedirect (newState, "new");
    const auto poll = exchange (port(), pollTo (port(), "?k=" + newKey));
    EXPECT_TRUE (isPending (poll)) << poll;
    EXPECT_FALSE (poll.contains ("old-token"));
    settleChanges (2);
    EXPECT_EQ (changes.count, 2);
    EXPECT_EQ (manager->getAuthCode(), "new");
}

TEST_F (SignInListener, ARunWithoutTokenEndsAtItsTimeLimit)
{
    manager->setRunTimeLimit (300);
    start();
    EXPECT_TRUE (pumpUntil ([&] { return ! manager->isThreadRunning(); }, 20000));
    EXPECT_FALSE (acceptsConnections (port()));
}

// In a child with SIGPIPE at its default action: fifty clients send the redirect and reset the connection before
// reading, so every answer is written to a peer that has gone.
void hangUpOnTheListener (std::unique_ptr<PartnerLoginManager>& manager, const RecordedBrowser& browser)
{
    std::signal (SIGPIPE, SIG_DFL);
    manager->startGoogleLogin();
    const auto port = manager->getPort();
    const auto request = redirectTo (port, "state=" + browser.parameter ("state") + "&code=x");
    for (int i = 0; i < 50; ++i)
    {
        juce::StreamingSocket client;
        if (! client.connect ("127.0.0.1", port, 5000))
            std::_Exit (3);
        client.write (request.toRawUTF8(), (int) request.getNumBytesAsUTF8());
        const linger reset { 1, 0 };
        ::setsockopt (client.getRawSocketHandle(), SOL_SOCKET, SO_LINGER, &reset, sizeof (reset));
    }
    // Connections are served one at a time: once this one is answered, all before it were. (Whether it is the
    // first redirect to be read depends on how many of the others still had their bytes when accepted.)
    if (! exchange (port, request).startsWith ("HTTP/1.1 "))
        std::_Exit (4);
    manager.reset();
    std::_Exit (0);
}

TEST_F (SignInListener, PeersThatHangUpNeverRaiseSigpipe)
{
    // The child runs this test afresh in a new process: a child forked from this one would inherit the locks its
    // other threads (message loop, X connection, sanitizers) held at the fork, and could wait on them forever.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (hangUpOnTheListener (manager, browser), ::testing::ExitedWithCode (0), "");
}
