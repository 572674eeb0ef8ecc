/*
 * Runs a small HTTP server on the loopback address that plays the web service for tests. An accept
 * thread hands each connection to a thread of its own, which reads one request, records it, picks
 * a reply and closes. The reply is a responder's or a fixed one set for the path, else a built-in
 * one, else a file from the media folder, and a queued fault may then spoil it. One mutex guards
 * the records and settings shared by the test and the connection threads; another guards the list
 * of threads.
 */
#include "StandInService.h"

#include <chrono>
#include <csignal>

namespace ql::test
{
namespace
{
// Applied to names and values after the text has been split at "&" and "=", so an escaped %26 or
// %3D inside a value cannot be taken for a separator.
juce::String decodeFormText (const juce::String& text)
{
    // "+" is a blank in form data; percent escapes are decoded as UTF-8.
    return juce::URL::removeEscapeChars (text);
}

// Appends to two lists that stay in step: values[i] belongs to names[i]. "a=1&b&c=" adds the names
// a, b, c with the values "1", "" and "". Repeated names are kept, and lookups find the first.
void parseForm (const juce::String& body, juce::StringArray& names, juce::StringArray& values)
{
    for (const auto& item : juce::StringArray::fromTokens (body, "&", {}))
    {
        if (item.isEmpty())
            continue;
        const auto equals = item.indexOfChar ('=');
        names.add (decodeFormText (equals < 0 ? item : item.substring (0, equals)));
        // Splits at the first "=" only, so "k=a=b" gives the value "a=b".
        values.add (equals < 0 ? juce::String() : decodeFormText (item.substring (equals + 1)));
    }
}

// Returns the quoted text after name=" or an empty string if there is none. The first match
// counts, so a part's name has to come before its filename, because filename=" also contains
// name=".
juce::String attribute (const juce::String& headerValue, const juce::String& name)
{
    const auto key = name + "=\"";
    const auto start = headerValue.indexOf (key);
    if (start < 0)
        return {};
    const auto from = start + key.length();
    return headerValue.substring (from, headerValue.indexOfChar (from, '"'));
}

// Searches raw bytes, since an uploaded file may contain zeros that would end a text search. The
// bound is written as i + needleLength so that data shorter than the needle ends the loop at once;
// size minus needle would wrap around as an unsigned number.
int indexOf (const juce::MemoryBlock& data, size_t from, const char* needle, size_t needleLength)
{
    const auto* bytes = static_cast<const char*> (data.getData());
    for (size_t i = from; i + needleLength <= data.getSize(); ++i)
        if (memcmp (bytes + i, needle, needleLength) == 0)
            return (int) i;
    return -1;
}

// Walks from delimiter to delimiter and sorts the parts: those with a filename become
// request.parts, the others join the same field lists as ordinary form data, so field() works for
// both encodings. A body cut off in the middle of a part keeps the parts before it.
void parseMultipart (const juce::MemoryBlock& body, const juce::String& boundary, RecordedRequest& request)
{
    const auto delimiter = ("--" + boundary).toStdString();
    int position = indexOf (body, 0, delimiter.data(), delimiter.size());
    const auto* bytes = static_cast<const char*> (body.getData());

    while (position >= 0)
    {
        // With boundary X the delimiter is "--X", 3 bytes long. Found at 0, it is followed either
        // by "--", which ends the body, or by a CRLF, in which case the part's headers start at 5.
        auto headerStart = (size_t) position + delimiter.size();
        if (headerStart + 2 <= body.getSize() && bytes[headerStart] == '-' && bytes[headerStart + 1] == '-')
            break; // closing delimiter
        headerStart += 2; // CRLF
        const auto headerEnd = indexOf (body, headerStart, "\r\n\r\n", 4);
        if (headerEnd < 0)
            break;
        // The CRLF before the next delimiter belongs to the delimiter and not to the content, so
        // it is searched for along with it. Otherwise the recorded file would be two bytes too
        // long.
        const auto next = indexOf (body, (size_t) headerEnd + 4, ("\r\n" + delimiter).data(), delimiter.size() + 2);
        if (next < 0)
            break;

        const juce::String headers (bytes + headerStart, (size_t) headerEnd - headerStart);
        juce::String disposition, contentType;
        for (const auto& line : juce::StringArray::fromLines (headers))
        {
            if (line.startsWithIgnoreCase ("Content-Disposition:"))
                disposition = line;
            else if (line.startsWithIgnoreCase ("Content-Type:"))
                contentType = line.fromFirstOccurrenceOf (":", false, false).trim();
        }
        const auto contentStart = (size_t) headerEnd + 4;
        const auto contentSize = (size_t) next - contentStart;
        const auto name = attribute (disposition, "name");

        if (disposition.contains ("filename=\""))
        {
            RecordedPart part;
            part.name = name;
            part.filename = attribute (disposition, "filename");
            part.contentType = contentType;
            part.size = (juce::int64) contentSize;
            part.bytes.append (bytes + contentStart, contentSize);
            request.parts.push_back (std::move (part));
        }
        else
        {
            request.fieldNames.add (name);
            request.fieldValues.add (juce::String::fromUTF8 (bytes + contentStart, (int) contentSize));
        }
        // Steps over that CRLF, so position again points at the dashes of a delimiter, as the
        // start of the loop expects.
        position = next + 2;
    }
}

// Gives the text with its quotes and escapes, so replies can be put together by joining strings
// even when a request's own values are echoed in them.
juce::String jsonText (const juce::String& text)
{
    return juce::JSON::toString (juce::var (text));
}

// Paths where a plain confirmation is enough. They are looked up last in defaultReplyFor and not
// for GET, which is dealt with before.
const juce::StringArray okPaths { "registration/set_user_info/", "registration/upload_profile_image/",
                                  "send_error_email/",           "usage/start_session/",
                                  "crashlogs/report_crash/",     "clip/set_audio_thumbnail/",
                                  "customer/get_purchases/",     "clips/pack/update/",
                                  "presets/pack/update/" };

// Starts with "<", and serve() picks the content type by that first character.
juce::String htmlPage (int status)
{
    return "<html><head><title>" + juce::String (status) + "</title></head><body><h1>Error " + juce::String (status)
           + "</h1></body></html>";
}

// Other codes get a neutral word, so setReply and setFault can use any status and the status line
// still has its three parts.
juce::String statusText (int status)
{
    switch (status)
    {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 402: return "Payment Required";
        case 404: return "Not Found";
        case 413: return "Payload Too Large";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}
} // namespace

//==============================================================================
juce::String RecordedRequest::field (const juce::String& name) const
{
    // The first field of that name wins. A missing field and an empty one both give an empty
    // string.
    const auto index = fieldNames.indexOf (name);
    return index < 0 ? juce::String() : fieldValues[index];
}

juce::String RecordedRequest::header (const juce::String& name) const
{
    // Header names match in any case, as HTTP requires. The split is at the first colon, so a
    // value such as a host with a port keeps its own.
    for (const auto& line : headerLines)
        if (line.upToFirstOccurrenceOf (":", false, false).trim().equalsIgnoreCase (name))
            return line.fromFirstOccurrenceOf (":", false, false).trim();
    return {};
}

juce::String RecordedRequest::queryParameter (const juce::String& name) const
{
    // The query is stored as it was received; it is split and decoded here, on each call.
    juce::StringArray names, values;
    parseForm (query, names, values);
    const auto index = names.indexOf (name);
    return index < 0 ? juce::String() : values[index];
}

// Matches exact names, in lower case. A new request field that carries personal data has to be
// added here, or describe() prints its value.
bool RecordedRequest::isSecretField (const juce::String& name)
{
    static const juce::StringArray secrets { "password", "code", "sso_token", "token", "email", "user_email" };
    return secrets.contains (name);
}

// Makes a line such as "POST customer/login/ email=***, password=***". Uploaded parts appear with
// their type and size but not their bytes, and a request whose body was refused shows just its
// method and path.
juce::String RecordedRequest::describe() const
{
    juce::String text = method + " " + path;
    for (int i = 0; i < fieldNames.size(); ++i)
        text << (i == 0 ? " " : ", ") << fieldNames[i] << (isSecretField (fieldNames[i]) ? "=***" : "=" + fieldValues[i]);
    for (const auto& part : parts)
        text << " [" << part.name << " " << part.contentType << " " << part.size << " bytes]";
    return text;
}

//==============================================================================
StandInService::StandInService() : listener (std::make_unique<juce::StreamingSocket>())
{
    // A client may hang up while a reply is still being written; the socket layer sends without MSG_NOSIGNAL,
    // so the write would raise SIGPIPE and end the whole process instead of failing.
    std::signal (SIGPIPE, SIG_IGN);
    // Port 0 lets the system choose a free one, so several services can run side by side. The
    // number is known only after binding and is read back for getBaseUrl().
    if (listener->createListener (0, "127.0.0.1"))
        port = listener->getBoundPort();
    // Started last, because the thread uses the listener from its first step. It holds a pointer
    // to this object, which therefore must stay where it is.
    acceptThread = std::thread ([this] { acceptLoop(); });
}

// stop() has to come first: it ends the accept thread, so no connection can be added any more, and
// sets the flag that the serving loops poll. Threads of connections long finished also wait in the
// list until they are joined here.
StandInService::~StandInService()
{
    stop();
    std::vector<std::thread> toJoin;
    {
        std::lock_guard<std::mutex> lock (connectionsMutex);
        toJoin.swap (connections);
    }
    for (auto& t : toJoin)
        t.join();
}

juce::String StandInService::getBaseUrl() const
{
    return "http://127.0.0.1:" + juce::String (port) + "/";
}

// A second call returns at once, so a test may stop the service itself before the destructor does.
// Recorded requests stay readable afterwards. Connections still open end when they next look at
// the flag; their threads are joined by the destructor.
void StandInService::stop()
{
    if (stopping.exchange (true))
        return;
    listener->close(); // wakes the accept call
    if (acceptThread.joinable())
        acceptThread.join();
}

void StandInService::acceptLoop()
{
    while (! stopping)
    {
        // Blocks until a client connects, and yields null once stop() has closed the listener. The
        // flag is checked again because it may have been set during the wait.
        std::unique_ptr<juce::StreamingSocket> socket (listener->waitForNextConnection());
        if (socket == nullptr || stopping)
            break;
        std::lock_guard<std::mutex> lock (connectionsMutex);
        // A thread for each connection lets a stalled or slow reply run while other requests are
        // answered. The pointer is put back into a unique_ptr as the thread starts, so the socket
        // closes when serve() returns.
        connections.emplace_back ([this, s = socket.release()] { serve (std::unique_ptr<juce::StreamingSocket> (s)); });
    }
}

// Returns a copy made under the lock, so a test can go through it while further requests arrive.
std::vector<RecordedRequest> StandInService::requests() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return recorded;
}

// The path must match exactly, in the form serve() stores: no leading slash and no query, such as
// "clip/purchase/".
std::vector<RecordedRequest> StandInService::requestsTo (const juce::String& path) const
{
    std::vector<RecordedRequest> found;
    for (auto& r : requests())
        if (r.path == path)
            found.push_back (r);
    return found;
}

// Counts what has been recorded since the last clear(), including requests that came before the
// call, and returns false if the time runs out. Requests are recorded before they are answered, so
// true does not mean that the client has its reply yet.
bool StandInService::waitForRequests (size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock (mutex);
    return requestArrived.wait_for (lock, std::chrono::milliseconds (timeoutMs), [&] { return recorded.size() >= count; });
}

void StandInService::clear()
{
    std::lock_guard<std::mutex> lock (mutex);
    recorded.clear();
}

// Applies to any method on that path and replaces an earlier reply for it. It stays until
// clearReplies() and gives way to a responder on the same path.
void StandInService::setReply (const juce::String& path, int status, const juce::String& body)
{
    std::lock_guard<std::mutex> lock (mutex);
    replies[path] = { status, body };
}

// The responder runs on a connection thread while the mutex is held. It must not call this
// object's locking methods, such as requests() or setReply(), or that thread would wait for
// itself. Its text is sent with status 200.
void StandInService::setResponder (const juce::String& path,
                                   std::function<juce::String (const RecordedRequest&)> responder)
{
    std::lock_guard<std::mutex> lock (mutex);
    responders[path] = std::move (responder);
}

void StandInService::clearReplies()
{
    std::lock_guard<std::mutex> lock (mutex);
    replies.clear();
    responders.clear();
}

// Faults queue up, and a request takes the first one whose prefix fits its path. A positive count
// is used up request by request, a negative one lasts until clearFaults(), and zero does not fire.
// Whether ms and status matter depends on the kind of fault.
void StandInService::setFault (Fault fault, int count, int ms, int status, const juce::String& pathPrefix)
{
    std::lock_guard<std::mutex> lock (mutex);
    faults.push_back ({ fault, count, ms, status, pathPrefix });
}

void StandInService::clearFaults()
{
    std::lock_guard<std::mutex> lock (mutex);
    faults.clear();
}

// The folder is consulted for GET requests that would otherwise be answered with 404. It stays the
// caller's: the service reads from it and does not delete it.
void StandInService::setMediaFolder (const juce::File& folder)
{
    std::lock_guard<std::mutex> lock (mutex);
    mediaFolder = folder;
}

// An empty text turns the rejection off.
void StandInService::setRejectedPassword (const juce::String& password)
{
    std::lock_guard<std::mutex> lock (mutex);
    rejectedPassword = password;
}

void StandInService::setSsoToken (const juce::String& token)
{
    std::lock_guard<std::mutex> lock (mutex);
    ssoToken = token;
}

void StandInService::setPresetPack (const juce::String& pack)
{
    std::lock_guard<std::mutex> lock (mutex);
    presetPack = pack;
}

void StandInService::setBodyLimit (juce::int64 bytes)
{
    std::lock_guard<std::mutex> lock (mutex);
    bodyLimit = bytes;
}

// Called on connection threads, possibly several at once, so the function has to cope with that.
// It receives the method, the path and the field names, but no values.
void StandInService::setTrace (std::function<void (const juce::String&)> traceFunction)
{
    std::lock_guard<std::mutex> lock (mutex);
    trace = std::move (traceFunction);
}

bool StandInService::takeFault (const juce::String& path, FaultEntry& out)
{
    std::lock_guard<std::mutex> lock (mutex);
    for (auto it = faults.begin(); it != faults.end(); ++it)
    {
        if (it->remaining == 0 || ! path.startsWith (it->pathPrefix))
            continue;
        // Copied before the count goes down, since erasing the entry makes the iterator invalid.
        // With a count of 2 the first request leaves 1, and the second brings it to 0 and removes
        // the entry.
        out = *it;
        if (it->remaining > 0 && --it->remaining == 0)
            faults.erase (it);
        return true;
    }
    return false;
}

// Sleeps in slices of 5 ms, so a long delay does not hold up the destructor, which joins this
// thread.
void StandInService::sleepUnlessStopping (int ms) const
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + ms;
    while (! stopping && juce::Time::getMillisecondCounterHiRes() < end)
        juce::Thread::sleep (5);
}

//==============================================================================
juce::String StandInService::defaultReplyFor (const RecordedRequest& request, int& status) const
{
    // Branches that know the path leave this at 200, even where the JSON reports a failure. The
    // two fallbacks set 404, which for GET makes serve() try the media folder.
    status = 200;
    const auto base = getBaseUrl();
    const auto& path = request.path;
    // Values the client sent are echoed, so a test can recognise its own request in the reply. An
    // empty field counts as missing: "id=" gives the fallback, not 0.
    const auto idOr = [&] (const juce::String& name, int fallback) {
        return request.hasField (name) && request.field (name).isNotEmpty() ? request.field (name).getIntValue() : fallback;
    };
    const auto textOr = [&] (const juce::String& name, const juce::String& fallback) {
        return request.hasField (name) && request.field (name).isNotEmpty() ? request.field (name) : fallback;
    };
    const auto page = idOr ("page", 1);
    const auto pagination = "\"pagination\":{\"page\":" + juce::String (page) + ",\"pages\":5}";

    // The links lead back to this service, so following one arrives as a GET that the media folder
    // can answer. For "kick" the title is "Kick" and the download link ends in "kick.wav".
    const auto clipRecord = [&] (int id, const juce::String& name) {
        const auto media = base + "API/Media/12/Drum_Kit/" + name;
        return "{\"id\":" + juce::String (id) + ",\"title\":" + jsonText (makeTitle (name)) + ",\"pack\":"
               + jsonText (textOr ("pack", "Drum Kit")) + ",\"pack_id\":12,\"producer_id\":7,\"owned\":"
               + (request.field ("owned") == "1" ? "1" : "0") + ",\"download_link\":" + jsonText (media + ".wav")
               + ",\"preview_link\":" + jsonText (media + "_p.mp3") + ",\"thumb_link\":" + jsonText (media + ".png")
               + ",\"plugin_version\":\"9.40\"}";
    };
    const auto packRecord = [&] (int id, const juce::String& name) {
        return "{\"id\":" + juce::String (id) + ",\"name\":" + jsonText (name) + ",\"pack_name\":" + jsonText (name)
               + ",\"producer\":\"Ann\",\"image_link\":" + jsonText (base + "API/Media/12/Packs/pack_" + juce::String (id) + ".png")
               + ",\"artwork_link\":" + jsonText (base + "API/Media/12/Packs/art_" + juce::String (id) + ".png")
               + ",\"preset_count\":2,\"presets\":[\"A\",\"B\"]}";
    };
    const auto presetRecord = [&] (int id, const juce::String& name, const juce::String& product) {
        return "{\"id\":" + juce::String (id) + ",\"name\":" + jsonText (name) + ",\"preset_name\":" + jsonText (name)
               + ",\"product_name\":" + jsonText (product) + ",\"pack\":\"Beats\",\"pack_id\":12,\"asset_id\":17,\"price\":1.99}";
    };

    if (request.method == "GET")
    {
        if (path == "presets/download_preset/")
        {
            // Held because presetPack may be changed from the test's thread at this moment. The
            // caller must not hold the mutex already, as it cannot be locked twice.
            std::lock_guard<std::mutex> lock (mutex);
            return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset pack=\"" + presetPack + "\" name=\""
                   + request.queryParameter ("preset_name") + "\" product_name=\""
                   + request.queryParameter ("product_name") + "\"/>\n";
        }
        status = 404;
        return htmlPage (404);
    }

    if (path == "customer/login/" || path == "customer/register/" || path == "customer/google_login/")
    {
        std::lock_guard<std::mutex> lock (mutex);
        // A refused login is still status 200, with the failure told in the JSON, so this
        // exercises a client's handling of the message and not of an HTTP error.
        if (rejectedPassword.isNotEmpty() && request.field ("password") == rejectedPassword)
            return "{\"error_message\":\"Login Failed\"}";
        // Left without its closing brace so that the token can be appended for one of the three
        // paths; the return adds the brace.
        auto reply = "{\"id\":101,\"userId\":101,\"email\":" + jsonText (textOr ("email", "tester@example.org"))
                     + ",\"user_name\":\"tester\",\"balance\":25.0";
        if (path == "customer/google_login/")
            reply << ",\"sso_token\":" << jsonText (ssoToken);
        return reply + "}";
    }
    if (path == "registration/get_user_info/")
        return "{\"id\":" + juce::String (idOr ("user_id", 101)) + ",\"userId\":" + juce::String (idOr ("user_id", 101))
               + ",\"email\":" + jsonText (textOr ("user_email", "tester@example.org"))
               + ",\"name\":\"Tester\",\"label_name\":\"Tester Label\",\"headline\":\"Scratching daily\",\"url\":"
               + jsonText (base + "profile/tester") + ",\"profile_image\":"
               + jsonText (base + "API/Media/12/Profiles/tester.png") + "}";
    // The id comes back as -1 when the request named none, which tells a missing id from a real
    // one.
    if (path == "presets/purchase/")
        return "{\"balance\":20.0,\"preset_id\":" + juce::String (idOr ("preset_id", -1)) + "}";
    if (path == "presets/purchase_pack/")
        return "{\"balance\":20.0,\"pack_id\":" + juce::String (idOr ("pack_id", -1)) + "}";
    if (path == "clip/purchase/")
        return "{\"balance\":20.0,\"clip_id\":" + juce::String (idOr ("clip_id", -1)) + "}";
    if (path == "clip/get_audio_info/" || path == "clip/upload_audio/")
        return clipRecord (idOr ("id", 17), "kick");
    if (path == "clip/get_pack_info/")
        return packRecord (idOr ("id", 12), textOr ("name", "Drum Kit"));
    if (path == "presets/get_preset/" || path == "presets/upload_preset/" || path == "presets/update/")
    {
        // A preset id of 0 or a name starting with "Unknown" is a preset the service does not know.
        if (request.field ("preset_id") == "0" || request.field ("preset_name").startsWith ("Unknown"))
            return "[]";
        // The name is taken from preset_name, then from name, then from the fixed text. The reply
        // is an array even for one preset, matching the empty array for an unknown one.
        return "[" + presetRecord (idOr ("preset_id", 77), textOr ("preset_name", textOr ("name", "Kick Drum")),
                                   textOr ("product_name", "Quillon"))
               + "]";
    }
    if (path == "presets/get_pack/")
        return "{\"id\":" + juce::String (idOr ("id", 12)) + ",\"name\":" + jsonText (textOr ("pack_name", "Beats"))
               + ",\"plugin\":" + jsonText (textOr ("product_name", "Quillon"))
               + ",\"presets\":[\"Deep House\",\"Kick Drum\"]}";
    if (path == "presets/list_packs/")
        return "{\"packs\":[" + packRecord (12, "Beats") + "," + packRecord (13, "Drums") + "]}";
    // The search terms don't affect the result. The page number is echoed with a fixed total of 5,
    // so a client can page through without the service keeping any state.
    if (path == "audioclip/search_audio/")
        return "{\"clips\":[" + clipRecord (17, "kick") + "," + clipRecord (18, "snare") + "]," + pagination + "}";
    if (path == "clip/search_packs/" || path == "presets/search_packs/")
        return "{\"packs\":[" + packRecord (12, "Beats") + "]," + pagination + "}";
    if (path == "presets/get_presets/")
        return "{\"presets\":[" + presetRecord (77, "Kick Drum", textOr ("product_name", "Quillon")) + "]," + pagination + "}";
    if (path == "updates/get_all_current_versions/")
        return "[{\"product\":\"Quillon\",\"version\":\"9.50\",\"download\":" + jsonText (base + "downloads/Quillon.zip") + "}]";
    if (path == "marketing/get_news/")
        return "[{\"headline\":\"New packs\",\"body\":\"Fresh scratch packs are out.\",\"action\":\"Open\",\"action_url\":"
               + jsonText (base + "news/1") + ",\"news_image\":" + jsonText (base + "API/Media/12/News/news.png") + "}]";
    if (okPaths.contains (path))
        return "{\"status\":\"ok\"}";

    status = 404;
    return htmlPage (404);
}

juce::String StandInService::makeTitle (const juce::String& name)
{
    return name.substring (0, 1).toUpperCase() + name.substring (1);
}

//==============================================================================
void StandInService::serve (std::unique_ptr<juce::StreamingSocket> socket)
{
    // A socket that has been read without blocking stays non-blocking, so one send may take only part of a
    // large body: the rest is sent as the client takes it.
    const auto writeAll = [this, &socket] (const void* data, size_t size) {
        size_t sent = 0;
        int refusedWhenReady = 0;
        // Looks at the stop flag between sends, so a client that no longer reads cannot keep the
        // thread alive for good.
        while (sent < size && ! stopping)
        {
            const auto n = socket->write (static_cast<const char*> (data) + sent, (int) (size - sent));
            if (n > 0)
            {
                sent += (size_t) n;
                refusedWhenReady = 0;
                continue;
            }
            // A timeout gives 0 and the loop tries again. A socket that reports ready but takes
            // nothing has usually been closed at the other end; the fourth such refusal in a row
            // gives up, and a successful send resets the count.
            const auto ready = socket->waitUntilReady (false, 1000);
            if (ready < 0 || (ready > 0 && ++refusedWhenReady > 3))
                return; // the client has gone
        }
    };
    // Content-Length counts bytes, so the length is taken from the UTF-8 form and not from the
    // number of characters.
    const auto sendText = [&writeAll] (const juce::String& text) {
        writeAll (text.toRawUTF8(), text.getNumBytesAsUTF8());
    };
    // Returns the number of bytes added, 0 if nothing came within the time, and -1 on an error or
    // when the client has hung up. A socket that is readable but yields no bytes means the latter.
    // Callers stop on a negative result and poll again on 0.
    const auto readSome = [&] (juce::MemoryBlock& into, int timeoutMs) -> int {
        const auto ready = socket->waitUntilReady (true, timeoutMs);
        if (ready <= 0)
            return ready;
        char chunk[16384];
        const auto got = socket->read (chunk, (int) sizeof (chunk), false);
        if (got > 0)
            into.append (chunk, (size_t) got);
        return got > 0 ? got : -1;
    };

    // Headers.
    juce::MemoryBlock data;
    int headerEnd = -1;
    // Searches from the start each time, as the blank line may be split between two reads. The 50
    // ms wait keeps the stop flag in view, and a header that passes 64 KB without an end is
    // dropped.
    while (! stopping && (headerEnd = indexOf (data, 0, "\r\n\r\n", 4)) < 0)
    {
        if (data.getSize() > 65536 || readSome (data, 50) < 0)
            return;
    }
    // Reached when the service was stopped before the header was complete.
    if (headerEnd < 0)
        return;

    RecordedRequest request;
    const auto headerLines = juce::StringArray::fromLines (juce::String (static_cast<const char*> (data.getData()), (size_t) headerEnd));
    const auto requestLine = juce::StringArray::fromTokens (headerLines[0], " ", {});
    request.method = requestLine[0];
    // "/clip/purchase/?x=1" becomes the path "clip/purchase/" and the query "x=1". Both stay
    // escaped, and the path has no leading slash, which is the form that replies, responders and
    // fault prefixes are compared with.
    auto target = requestLine[1].fromFirstOccurrenceOf ("/", false, false);
    request.path = target.upToFirstOccurrenceOf ("?", false, false);
    request.query = target.fromFirstOccurrenceOf ("?", false, false);
    for (int i = 1; i < headerLines.size(); ++i)
        if (headerLines[i].isNotEmpty())
            request.headerLines.add (headerLines[i]);

    // A missing header gives 0, and the request is then taken to have no more body than what has
    // already arrived.
    const auto contentLength = request.header ("Content-Length").getLargeIntValue();
    const auto contentType = request.header ("Content-Type");

    FaultEntry fault {};
    // Taken before the body is read, because bodyCap has to refuse it unread. A request uses up
    // its fault here even if the client hangs up before sending the rest.
    const auto hasFault = takeFault (request.path, fault);

    juce::int64 limit;
    {
        std::lock_guard<std::mutex> lock (mutex);
        limit = bodyLimit;
    }
    // Decided from the announced length alone; a body of exactly the limit still passes.
    const auto refuseBody = (hasFault && fault.fault == Fault::bodyCap) || contentLength > limit;

    if (! refuseBody)
    {
        // A client that sent this header holds its body back until it is told to go on. It must
        // not get this line when the body is refused, so that the 413 arrives in its place.
        if (request.header ("Expect").equalsIgnoreCase ("100-continue"))
            sendText ("HTTP/1.1 100 Continue\r\n\r\n");

        juce::MemoryBlock body;
        // The reads that found the end of the header may already have brought the first bytes of
        // the body, or the whole of it.
        body.append (static_cast<const char*> (data.getData()) + headerEnd + 4, data.getSize() - (size_t) headerEnd - 4);
        while (! stopping && (juce::int64) body.getSize() < contentLength)
            if (readSome (body, 50) < 0)
                return;

        // The boundary may be quoted in the header, but the delimiters in the body are not, so the
        // quotes are removed.
        if (contentType.startsWithIgnoreCase ("multipart/form-data"))
            parseMultipart (body, contentType.fromFirstOccurrenceOf ("boundary=", false, true).unquoted(), request);
        else if (body.getSize() > 0)
            parseForm (body.toString(), request.fieldNames, request.fieldValues);
    }
    // Refused requests are recorded as well, with their headers but without fields or parts.
    request.bodyRefused = refuseBody;

    std::function<void (const juce::String&)> traceFunction;
    std::pair<int, juce::String> override { -1, {} };
    juce::File media;
    {
        // Recording the request and looking up its reply happen under one lock, so a reply set
        // after waitForRequests() has seen the request can't affect it any more.
        std::lock_guard<std::mutex> lock (mutex);
        recorded.push_back (request);
        traceFunction = trace;
        if (auto it = replies.find (request.path); it != replies.end())
            override = it->second;
        // Comes after the fixed reply and overwrites it, so the responder wins where a path has
        // both.
        if (auto it = responders.find (request.path); it != responders.end())
            override = { 200, it->second (request) };
        media = mediaFolder;
    }
    requestArrived.notify_all();
    // Called with the mutex released, so the trace function, unlike a responder, may use the
    // service's methods.
    if (traceFunction)
        traceFunction (request.method + " " + request.path + " " + request.fieldNames.joinIntoString (", "));

    // The announced length is separate from the body, because some faults promise more than they
    // send. "Connection: close" fits the one request that a connection serves.
    const auto respond = [&] (int status, const juce::String& type, juce::int64 announced) {
        sendText ("HTTP/1.1 " + juce::String (status) + " " + statusText (status) + "\r\nContent-Type: " + type
                  + "\r\nContent-Length: " + juce::String (announced) + "\r\nConnection: close\r\n\r\n");
    };

    if (refuseBody)
    {
        const auto page = htmlPage (413);
        respond (413, "text/html", page.getNumBytesAsUTF8());
        sendText (page);
        return;
    }

    int status = 200;
    juce::MemoryBlock body;
    juce::String type = "application/json";

    // The first value starts at -1, which means that nothing was set for this path. A body that
    // begins with "<" is sent as HTML, any other as JSON.
    if (override.first >= 0)
    {
        status = override.first;
        body.append (override.second.toRawUTF8(), override.second.getNumBytesAsUTF8());
        if (override.second.startsWith ("<"))
            type = "text/html";
    }
    else
    {
        auto text = defaultReplyFor (request, status);
        if (request.method == "GET" && status == 404 && media != juce::File())
        {
            // The path is unescaped here, so names with blanks or accents find their file. It
            // could then contain "..", and the check for a child of the folder keeps the lookup
            // inside.
            const auto file = media.getChildFile (juce::URL::removeEscapeChars (request.path));
            if (file.existsAsFile() && file.isAChildOf (media))
            {
                status = 200;
                file.loadFileAsData (body);
                type = "application/octet-stream";
            }
        }
        if (body.getSize() == 0)
        {
            body.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
            // The XML preset comes with status 200, while the other text that starts with "<" is
            // the 404 page.
            if (text.startsWith ("<"))
                type = status == 200 ? "application/xml" : "text/html";
        }
    }

    // Works on the finished reply, so a fault can be put on a path whatever its answer is. Cases
    // that break go on to the normal send at the end; those that return have sent their own bytes
    // or none.
    if (hasFault)
    {
        switch (fault.fault)
        {
            case Fault::delayHeaders:
                sleepUnlessStopping (fault.ms);
                break;
            case Fault::httpError:
            {
                const auto page = htmlPage (fault.status);
                status = fault.status;
                body.reset();
                body.append (page.toRawUTF8(), page.getNumBytesAsUTF8());
                type = "text/html";
                break;
            }
            case Fault::malformedJson:
            {
                // Cut off after a key, so it begins like a usable reply but cannot be parsed. The
                // status is 200, which leaves the parser as the place where the client finds out.
                const juce::String broken ("{\"balance\": 5, \"error_message\": ");
                status = 200;
                body.reset();
                body.append (broken.toRawUTF8(), broken.getNumBytesAsUTF8());
                break;
            }
            // Returning closes the socket before a single byte of the reply is sent.
            case Fault::dropConnection:
                return;
            case Fault::stall:
                while (! stopping)
                {
                    juce::MemoryBlock ignored;
                    // Sends nothing but goes on reading, as that is how a hang-up is noticed. The
                    // thread ends when the client gives up or the service stops.
                    if (readSome (ignored, 50) < 0)
                        return; // the client went away
                }
                return;
            case Fault::truncatedBody:
                // Promises 1000 bytes, sends at most 10 and closes, so the client sees the
                // connection end before the body is complete.
                respond (status, type, 1000);
                socket->write (body.getData(), (int) juce::jmin ((size_t) 10, body.getSize()));
                return;
            case Fault::trickleBody:
            {
                respond (status, type, (juce::int64) body.getSize());
                const auto pieces = 10;
                // Rounded up, so that ten pieces are enough: 25 bytes give pieces of 3, sent as
                // eight full ones and one of a single byte. An empty body gives 0, but then the
                // loop does not start.
                const auto pieceSize = (body.getSize() + pieces - 1) / pieces;
                for (size_t offset = 0; offset < body.getSize() && ! stopping; offset += pieceSize)
                {
                    writeAll (static_cast<const char*> (body.getData()) + offset,
                              juce::jmin (pieceSize, body.getSize() - offset));
                    // Spreads the fault's time over the pieces; the division is whole, so less
                    // than 10 ms means no pause.
                    sleepUnlessStopping (fault.ms / pieces);
                }
                return;
            }
            // Such a request was answered with 413 further up and does not get here; the case
            // completes the switch.
            case Fault::bodyCap:
                break;
            case Fault::endlessTrickle:
            {
                // Announces 1 GiB, far more than is sent, so the client keeps waiting for the rest
                // while 64 blanks arrive at a time. Data trickles in, so a timeout that restarts
                // on each read may not fire; fault.ms limits how long this goes on.
                respond (200, type, (juce::int64) 1 << 30);
                const juce::String piece = juce::String::repeatedString (" ", 64);
                const auto end = juce::Time::getMillisecondCounterHiRes() + fault.ms;
                while (! stopping && juce::Time::getMillisecondCounterHiRes() < end)
                {
                    juce::MemoryBlock ignored;
                    // Serves two purposes: it notices a hang-up, and its wait of up to 50 ms sets
                    // the pace of the pieces.
                    if (readSome (ignored, 50) < 0)
                        return; // the client went away
                    sendText (piece);
                }
                return;
            }
        }
    }

    // An empty body, possible with a reply set by a test, sends a header with length 0 and nothing
    // after it.
    respond (status, type, (juce::int64) body.getSize());
    if (body.getSize() > 0)
        writeAll (body.getData(), body.getSize());
}
} // namespace ql::test
