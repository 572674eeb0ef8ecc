// Requests that reach the browser sign-in listener on this machine: whatever a local program or a web page in
// the browser sends. The first byte says whether the run has already taken its code.
#include "FuzzTarget.h"

#include "web/LoginRequestCheck.h"

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace login_request_fuzz
{

namespace
{
// The two values differ, so a check that took one for the other would fail below. The seeds embed
// both, so changing them leaves saved corpus files with values that no longer match.
const char* const fuzzState = "00112233445566778899aabbccddeeff";
const char* const fuzzPageKey = "ffeeddccbbaa99887766554433221100";

int fuzzLoginRequest (const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;

    LoginRunState run;
    run.state = fuzzState;
    run.pageKey = fuzzPageKey;
    run.port = 8080;
    // Only the lowest bit counts: 0 leaves the code still to be taken, 1 marks it as taken.
    run.codeTaken = (data[0] & 1) != 0;

    const auto verdict = checkLoginRequest (data + 1, size - 1, run);
    // Built with an explicit length, so a zero byte in the request does not cut off the text that
    // the checks search.
    const std::string head (reinterpret_cast<const char*> (data + 1), size - 1);

    switch (verdict.kind)
    {
        case LoginRequestVerdict::Kind::needMore:
            // Waiting for more is allowed only below the limit and dropping only from the limit
            // on, so an endless head cannot keep a connection waiting.
            QL_FUZZ_CHECK (size - 1 < maxLoginRequestHead);
            break;
        case LoginRequestVerdict::Kind::drop:
            QL_FUZZ_CHECK (size - 1 >= maxLoginRequestHead);
            break;
        case LoginRequestVerdict::Kind::refuse:
            QL_FUZZ_CHECK (verdict.status >= 400 && verdict.status < 500);
            break;
        case LoginRequestVerdict::Kind::redirect:
            QL_FUZZ_CHECK (! run.codeTaken);
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test. It fails a redirect verdict for the "referer" seed, whose state stands in a
            // header and not in the request line.
            QL_FUZZ_CHECK (head.rfind ("GET /?", 0) == 0);
            QL_FUZZ_CHECK (head.find (std::string ("state=") + fuzzState) != std::string::npos);
            QL_FUZZ_CHECK (verdict.code.isNotEmpty() && verdict.code.length() <= maxLoginCodeLength);
            // Goes by characters, not bytes: a line break or another control character in the code
            // fails, while letters beyond ASCII pass.
            for (auto p = verdict.code.getCharPointer(); ! p.isEmpty(); ++p)
                QL_FUZZ_CHECK (*p >= 0x20 && *p != 0x7f);
            break;
        case LoginRequestVerdict::Kind::tokenPoll:
            QL_FUZZ_CHECK (run.codeTaken);
            QL_FUZZ_CHECK (head.rfind ("GET /sso-token?", 0) == 0);
            QL_FUZZ_CHECK (head.find (std::string ("k=") + fuzzPageKey) != std::string::npos);
            break;
    }
    return 0;
}

void writeSeed (const juce::File& folder, const juce::String& name, char codeTaken, const juce::String& request)
{
    // The flag byte goes first because the target strips it. The request follows without a
    // terminating zero.
    juce::MemoryBlock bytes (&codeTaken, 1);
    bytes.append (request.toRawUTF8(), request.getNumBytesAsUTF8());
    folder.getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize());
}

const ql::fuzz::Registration loginRequest ("signinrequest", fuzzLoginRequest);

const ql::fuzz::SeedRegistration loginRequestSeeds ("signinrequest", [] (const juce::File& folder) {
    const juce::String host ("Host: 127.0.0.1:8080\r\n");
    // The code holds a percent escape and is followed by another parameter, so its end has to be
    // found at the "&".
    writeSeed (folder, "redirect", 0,
               juce::String ("GET /?state=") + fuzzState + "&code=4%2F0Ab-c_d&scope=email HTTP/1.1\r\n" + host
                   + "User-Agent: browser\r\n\r\n");
    writeSeed (folder, "poll", 1, juce::String ("GET /sso-token?k=") + fuzzPageKey + " HTTP/1.1\r\n" + host + "\r\n");
    writeSeed (folder, "referer", 0,
               juce::String ("GET /favicon.ico HTTP/1.1\r\n") + host + "Referer: http://127.0.0.1:8080/?code=x&state="
                   + fuzzState + "\r\n\r\n");
    // The state is right and only the Host header names another machine.
    writeSeed (folder, "wrong-host", 0,
               juce::String ("GET /?state=") + fuzzState + "&code=x HTTP/1.1\r\nHost: attacker.example:8080\r\n\r\n");
    // Stops inside the Host header, before the blank line that ends a head.
    writeSeed (folder, "partial", 0, juce::String ("GET /?state=") + fuzzState + "&code=x HTTP/1.1\r\nHo");
});
} // namespace
} // namespace login_request_fuzz
