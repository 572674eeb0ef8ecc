/*
 * Judges one HTTP request from all bytes received so far and keeps nothing between calls, so the
 * caller can pass the growing buffer again while the verdict is needMore. checkLoginRequest()
 * first finds the end of the head, then checks its characters, request line, Host header and path,
 * and only then compares the query with the run through checkRedirect() or checkPoll(); the first
 * check that fails fixes the verdict. The run state is only read: setting codeTaken after a
 * redirect is the caller's task.
 */
#include "web/LoginRequestCheck.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace
{
using Verdict = LoginRequestVerdict;

Verdict refused (int status)
{
    Verdict v;
    v.kind = Verdict::Kind::refuse;
    v.status = status;
    return v;
}

int hexValue (char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Form decoding: '+' is a blank, %XX the byte XX. Empty when an escape is malformed.
std::optional<std::string> urlDecode (std::string_view text)
{
    std::string out;
    out.reserve (text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const auto c = text[i];
        if (c == '+')
            out += ' ';
        else if (c == '%')
        {
            // Both digits must follow: "%41" gives 4 * 16 + 1 = 65, the letter A, while "%4" at
            // the end is malformed.
            if (i + 2 >= text.size())
                return std::nullopt;
            const auto hi = hexValue (text[i + 1]), lo = hexValue (text[i + 2]);
            if (hi < 0 || lo < 0)
                return std::nullopt;
            out += (char) (hi * 16 + lo);
            i += 2;
        }
        else
            out += c;
    }
    return out;
}

bool equalsIgnoringCase (std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (unsigned char) a[i])
            != juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (unsigned char) b[i]))
            return false;
    return true;
}

std::string_view trimmed (std::string_view s)
{
    while (! s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix (1);
    while (! s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix (1);
    return s;
}

// Always yields at least one part, so front() is valid on the result; neighbouring separators give
// empty parts, as "a&&b" becomes "a", "" and "b".
std::vector<std::string_view> split (std::string_view text, std::string_view separator)
{
    std::vector<std::string_view> parts;
    for (;;)
    {
        const auto at = text.find (separator);
        parts.push_back (text.substr (0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix (at + separator.size());
    }
}

// The value of a query parameter that must appear at most once: nullopt when absent, and `duplicate` set when
// it appears more than once.
struct QueryValues
{
    std::optional<std::string_view> state, code, key;
    bool duplicate = false;
};

QueryValues readQuery (std::string_view query)
{
    QueryValues values;
    if (query.empty())
        return values;
    for (auto pair : split (query, "&"))
    {
        const auto eq = pair.find ('=');
        const auto name = pair.substr (0, eq);
        const auto value = eq == std::string_view::npos ? std::string_view() : pair.substr (eq + 1);
        auto* slot = name == "state" ? &values.state : name == "code" ? &values.code : name == "k" ? &values.key : nullptr;
        if (slot == nullptr)
            continue;
        if (slot->has_value())
            values.duplicate = true;
        *slot = value;
    }
    return values;
}

bool hasControlCharacter (std::string_view text)
{
    // Unsigned, as the bytes of UTF-8 characters from 0x80 up would be negative in a signed char
    // and count as below 0x20.
    for (auto c : text)
        if ((unsigned char) c < 0x20 || (unsigned char) c == 0x7f)
            return true;
    return false;
}

Verdict checkRedirect (const QueryValues& query, const LoginRunState& run)
{
    // An empty run state is refused outright, or an empty "state=" would match it. This comes
    // before the 409, so only a request with the right state learns that a code was taken.
    if (! query.state.has_value() || run.state.isEmpty()
        || ! equalsInConstantTime (juce::String (juce::CharPointer_UTF8 (std::string (*query.state).c_str())), run.state))
        return refused (403);
    if (run.codeTaken)
        return refused (409);
    if (! query.code.has_value())
        return refused (400);

    const auto decoded = urlDecode (*query.code);
    // The head check saw only the escaped form: "%0A" is plain text there and becomes a line feed
    // here.
    if (! decoded.has_value() || decoded->empty() || hasControlCharacter (*decoded)
        || ! juce::CharPointer_UTF8::isValidString (decoded->c_str(), (int) decoded->size())
        || decoded->find ('\0') != std::string::npos)
        return refused (400);

    const auto code = juce::String::fromUTF8 (decoded->data(), (int) decoded->size());
    // Counts characters, not bytes: "%C3%A9" is six bytes in the request but one character here.
    if (code.length() > maxLoginCodeLength)
        return refused (400);

    Verdict v;
    v.kind = Verdict::Kind::redirect;
    v.code = code;
    return v;
}

Verdict checkPoll (const QueryValues& query, const LoginRunState& run)
{
    // All causes give the same 403, so the answer does not tell which one applied.
    if (! run.codeTaken || run.pageKey.isEmpty() || ! query.key.has_value()
        || ! equalsInConstantTime (juce::String (juce::CharPointer_UTF8 (std::string (*query.key).c_str())), run.pageKey))
        return refused (403);
    Verdict v;
    v.kind = Verdict::Kind::tokenPoll;
    return v;
}
} // namespace

bool equalsInConstantTime (const juce::String& a, const juce::String& b)
{
    const auto* pa = a.toRawUTF8();
    const auto* pb = b.toRawUTF8();
    const auto na = a.getNumBytesAsUTF8(), nb = b.getNumBytesAsUTF8();
    // Unequal lengths already set a bit here: "ab" and "abc" give 2 ^ 3 = 1, though the loop finds
    // no difference in the first two bytes. The loop never stops early; its length depends on a
    // alone.
    unsigned int difference = (unsigned int) (na ^ nb);
    for (size_t i = 0; i < na; ++i)
        difference |= (unsigned int) ((unsigned char) pa[i] ^ (i < nb ? (unsigned char) pb[i] : 0u));
    return difference == 0;
}

LoginRequestVerdict checkLoginRequest (const void* bytes, std::size_t size, const LoginRunState& run)
{
    const std::string_view all (static_cast<const char*> (bytes), bytes != nullptr ? size : 0);
    // The blank line must lie wholly within the first 8192 bytes; without it a shorter buffer
    // waits for more and one of 8192 or more is dropped.
    const auto end = all.substr (0, maxLoginRequestHead).find ("\r\n\r\n");
    if (end == std::string_view::npos)
        return all.size() >= maxLoginRequestHead ? Verdict { Verdict::Kind::drop, 0, {} } : Verdict {};

    const auto head = all.substr (0, end);
    for (std::size_t i = 0; i < head.size(); ++i)
    {
        const auto c = (unsigned char) head[i];
        // CR and LF pass only as a pair, so after the split below no line holds a stray one.
        const bool lineBreak = c == '\r' && i + 1 < head.size() && head[i + 1] == '\n';
        const bool afterBreak = c == '\n' && i > 0 && head[i - 1] == '\r';
        if ((c < 0x20 && c != '\t' && ! lineBreak && ! afterBreak) || c >= 0x7f)
            return refused (400);
    }

    const auto lines = split (head, "\r\n");
    const auto requestLine = split (lines.front(), " ");
    if (requestLine.size() != 3 || (requestLine[2] != "HTTP/1.1" && requestLine[2] != "HTTP/1.0"))
        return refused (400);
    if (requestLine[0] != "GET")
        return refused (405);

    int hosts = 0;
    bool rightHost = false;
    const auto expectedHost = "127.0.0.1:" + std::to_string (run.port);
    for (std::size_t i = 1; i < lines.size(); ++i)
    {
        const auto colon = lines[i].find (':');
        if (colon == std::string_view::npos || colon == 0)
            return refused (400);
        if (equalsIgnoringCase (lines[i].substr (0, colon), "host"))
        {
            ++hosts;
            rightHost = trimmed (lines[i].substr (colon + 1)) == expectedHost;
        }
    }
    // A second Host header overwrites rightHost, so the count has to be checked as well.
    if (hosts != 1 || ! rightHost)
        return refused (421);

    const auto target = requestLine[1];
    const auto question = target.find ('?');
    // Compared as sent, without decoding, so an escaped spelling of a known path gets 404.
    const auto path = target.substr (0, question);
    const auto query = readQuery (question == std::string_view::npos ? std::string_view() : target.substr (question + 1));

    if (path != "/" && path != "/sso-token")
        return refused (404);
    if (query.duplicate)
        return refused (400);
    return path == "/" ? checkRedirect (query, run) : checkPoll (query, run);
}
