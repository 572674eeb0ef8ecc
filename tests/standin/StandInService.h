#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ql::test
{
// One part of a multipart request body.
struct RecordedPart
{
    juce::String name, filename, contentType;
    juce::int64 size = 0;
    juce::MemoryBlock bytes;
};

// One request as the stand-in service received it.
struct RecordedRequest
{
    juce::String method, path, query; // path without its leading "/", query without "?"
    juce::StringArray headerLines;
    juce::StringArray fieldNames, fieldValues; // URL-decoded, in order
    std::vector<RecordedPart> parts;
    bool bodyRefused = false;

    bool hasField (const juce::String& name) const { return fieldNames.contains (name); }
    juce::String field (const juce::String& name) const;
    juce::String header (const juce::String& name) const;
    juce::String queryParameter (const juce::String& name) const;

    // The method, path and fields; values of secret fields (passwords, codes, tokens, e-mails) are masked.
    juce::String describe() const;
    static bool isSecretField (const juce::String& name);
};

// A small HTTP/1.1 service on 127.0.0.1 that stands in for the maker's web service in tests. Every reply
// closes its connection. Default replies are built from the request (ids, e-mail and page echoed, links
// pointing back at this service); tests override them per path or inject faults.
class StandInService
{
public:
    enum class Fault
    {
        delayHeaders,   // wait `ms` before answering
        trickleBody,    // send the body in ten pieces spread over `ms`
        httpError,      // answer `status` with an HTML body
        malformedJson,  // answer 200 with a broken JSON body
        dropConnection, // close without any reply
        truncatedBody,  // announce 1000 bytes, send 10, close
        stall,          // never answer (until the client goes away or the service stops)
        bodyCap,        // answer 413 right after the headers, without reading the body
        endlessTrickle, // announce a huge body and send 64 bytes every 50 ms (until the client goes away,
                        // the service stops or `ms` has passed): fast enough for any low-speed limit
    };

    StandInService();
    ~StandInService();

    int getPort() const { return port; }
    juce::String getBaseUrl() const; // "http://127.0.0.1:<port>/"

    std::vector<RecordedRequest> requests() const;
    // The requests received for one path (without leading "/"), in the order they came.
    std::vector<RecordedRequest> requestsTo (const juce::String& path) const;
    bool waitForRequests (size_t count, int timeoutMs) const;
    void clear();
    void stop(); // stops listening: later connections are refused

    // Fixed reply for one path (without leading "/"), replacing the default reply.
    void setReply (const juce::String& path, int status, const juce::String& body);
    void clearReplies();
    // A reply built per request for one path (status 200), e.g. records that depend on a field.
    void setResponder (const juce::String& path, std::function<juce::String (const RecordedRequest&)> responder);

    // A fault for the next `count` requests (-1: all of them) whose path starts with `pathPrefix`.
    void setFault (Fault fault, int count = -1, int ms = 0, int status = 500, const juce::String& pathPrefix = {});
    void clearFaults();

    // Files served for GETs: <folder>/<decoded path>.
    void setMediaFolder (const juce::File& folder);
    // A login or registration with this password is answered {"error_message":"Login Failed"}.
    void setRejectedPassword (const juce::String& password);
    void setSsoToken (const juce::String& token);
    // The "pack" attribute of downloaded presets.
    void setPresetPack (const juce::String& pack);
    // Request bodies larger than this are answered 413 without being read.
    void setBodyLimit (juce::int64 bytes);
    // Called once per request with its method, path and field names.
    void setTrace (std::function<void (const juce::String&)> traceFunction);

    // The default reply body for a request (also used by tests to know what to expect).
    juce::String defaultReplyFor (const RecordedRequest& request, int& status) const;
    static juce::String makeTitle (const juce::String& name);

private:
    struct FaultEntry
    {
        Fault fault;
        int remaining;
        int ms;
        int status;
        juce::String pathPrefix;
    };

    void acceptLoop();
    void serve (std::unique_ptr<juce::StreamingSocket> socket);
    bool takeFault (const juce::String& path, FaultEntry& out);
    void sleepUnlessStopping (int ms) const;

    std::unique_ptr<juce::StreamingSocket> listener;
    int port = 0;
    std::atomic<bool> stopping { false };
    std::thread acceptThread;

    mutable std::mutex mutex;
    mutable std::condition_variable requestArrived;
    std::vector<RecordedRequest> recorded;
    std::map<juce::String, std::pair<int, juce::String>> replies;
    std::map<juce::String, std::function<juce::String (const RecordedRequest&)>> responders;
    std::vector<FaultEntry> faults;
    juce::File mediaFolder;
    juce::String rejectedPassword, ssoToken { "standin-sso-token" }, presetPack { "Core" };
    juce::int64 bodyLimit = 64 * 1024 * 1024;
    std::function<void (const juce::String&)> trace;

    std::mutex connectionsMutex;
    std::vector<std::thread> connections;
};
} // namespace ql::test
