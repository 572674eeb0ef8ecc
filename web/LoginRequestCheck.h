#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// What the sign-in listener knows about its run when a request arrives.
struct LoginRunState
{
    juce::String state;     // the random value sent with the authorisation address
    juce::String pageKey;   // the random value carried by the served page
    int port = 0;           // the port the listener is bound to
    bool codeTaken = false; // a redirect has been accepted in this run
};

// The listener's verdict on the bytes received so far on one connection.
struct LoginRequestVerdict
{
    enum class Kind
    {
        needMore,  // no blank line yet: keep reading
        drop,      // close without an answer (the request head is larger than allowed)
        refuse,    // answer `status` with no body and close
        redirect,  // the browser's redirect: answer the page; `code` holds the decoded code
        tokenPoll, // the served page asks for the token
    };

    Kind kind = Kind::needMore;
    int status = 0;
    juce::String code;
};

// Largest request head (request line and headers up to the blank line) the listener reads.
inline constexpr std::size_t maxLoginRequestHead = 8192;
// Longest authorisation code accepted, after decoding.
inline constexpr int maxLoginCodeLength = 2048;

// Judges a request from its bytes alone. Accepted are exactly:
// - `GET /?…` carrying the run's state once and a non-empty code (at most maxLoginCodeLength characters, valid
//   UTF-8 without control characters once URL-decoded), while no code has been taken in the run;
// - `GET /sso-token?k=<page key>` once a code has been taken;
// each with the one Host header "127.0.0.1:<port>". Everything else is refused.
LoginRequestVerdict checkLoginRequest (const void* bytes, std::size_t size, const LoginRunState& run);

// Equality that takes as long for any two texts of the same length, wherever they differ.
bool equalsInConstantTime (const juce::String& a, const juce::String& b);
