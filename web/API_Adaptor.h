#pragma once

#include "framework/WebClient.h"
#include "web/SearchQuery.h"
#include "web/WebDownloadTask.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <optional>
#include <functional>
#include <memory>
#include <vector>

// The client of the maker's web service. Requests are form POSTs (fields always in the body), sent either
// blocking on the caller's thread or queued for the "API connection" thread, which performs one request per
// start and is paced by a 100 ms timer. Replies are kept briefly, one per address, with their JSON turned
// into a value tree; owners pick them up on the change message (or through onResponse) and match them by
// address. Downloads land in a local cache below the user's "Downloads" and "Presets" folders.
class API_Adaptor : public WebClient,
                    public juce::ChangeListener,
                    public juce::Thread,
                    public juce::Timer,
                    public juce::URL::DownloadTaskListener
{
public:
    enum RequestType
    {
        postForm = 1,
        downloadFile = 3,
        uploadFile = 4
    };

    struct Request
    {
        juce::URL url;
        int type = postForm;
        juce::String tag; // the target path of a download
    };

    static constexpr int postFormTimeoutMs = 3000;
    static constexpr int uploadTimeoutMs = 150000;
    static constexpr int sendRequestTimeoutMs = 5000;
    static constexpr int downloadConnectTimeoutMs = 10000;
    static constexpr int crashLogTimeoutMs = 4000;
    static constexpr int defaultRequestTimeLimitMs = 20000;
    static constexpr int uploadTimeLimitMs = 10 * 60 * 1000;
    static constexpr juce::int64 maxReplyBytes = 8 * 1024 * 1024;
    static constexpr int maxReplyItems = 500; // elements taken from any one list of a reply
    static constexpr int queueTimerPeriodMs = 100;
    static constexpr juce::uint32 responseMaxAgeMs = 5000;
    static constexpr int purgeAboveStoredCount = 9;
    static constexpr int maxDownloadTasks = 32;
    static constexpr int threadStopWaitMs = 2000;
    static constexpr juce::int64 maxAudioUploadBytes = 200000000;
    static constexpr juce::int64 maxThumbnailUploadBytes = 20000000;

    API_Adaptor();
    ~API_Adaptor() override;

    // The program's web clients are all of this kind: the client a processor owns, in its own form.
    static API_Adaptor& from (WebClient& client) noexcept { return static_cast<API_Adaptor&> (client); }

    juce::String getServiceAddress() const override { return getServiceBase(); }
    juce::Thread& getConnectionThread() noexcept override { return *this; }

    //==============================================================================
    // The service address: one value for the whole process. At first use it is read from the setting
    // "webServiceBase", else defaultWebServiceBase. Only https addresses with a host are accepted, or plain
    // http to this machine (127.0.0.1, ::1, localhost); a missing trailing "/" is added. False (and the
    // value kept) for anything else.
    static juce::String getServiceBase();
    static bool setServiceBase (const juce::String& address);
    static juce::URL endpoint (const juce::String& path) { return juce::URL (getServiceBase() + path); }

    // The user record shared with the process's user data: requests read "email" and "id" from it.
    static juce::ValueTree userData;
    static void setUserData (juce::ValueTree tree);

    // The millisecond clock used to age stored replies (replaceable by tests).
    using Clock = juce::uint32 (*)();
    static void setClockForTesting (Clock clock);
    static juce::uint32 now();

    // The reply callback: runs on the thread that stored a reply, with none of the store locks held. Calls
    // from several threads run side by side; setting or clearing it waits for the calls in progress.
    void setOnResponse (std::function<void()> callback) override;

    //==============================================================================
    // Core (queue, store, downloads)
    void addRequest (const juce::URL& url, int type, const juce::String& tag);
    void run() override;
    void timerCallback() override;
    virtual void serviceQueue();
    Response sendRequest (const juce::URL& url, bool waitForReply) override;
    // Stores a reply (unless its body begins with "file") and returns the record built from it. A non-2xx
    // status keeps only the service's error text in the tree.
    Response storeResponse (const juce::URL& url, const juce::String& body, int status = 200);
    juce::Array<Response, juce::CriticalSection> getResponses() override;
    Response getResponseForURL (const juce::URL& url);
    void removeResponse (const Response& reply) override;
    void purgeOldResponses();
    void clearRequests();
    // Clears as clearRequests does, and disowns what is in flight: the reply of a request being sent and the file
    // of a download still running are stored nowhere and announced to no one when they end. The file itself
    // still lands in the cache.
    void abandonRequests();
    int getNumQueuedRequests() const { return requestQueue.size(); }
    // The lock the connection thread takes to pick the next request off the queue.
    const juce::CriticalSection& getQueueLock() const noexcept { return requestQueue.getLock(); }

    void downloadToFile (const juce::URL& url, const juce::String& targetPath);
    void downloadMedia (const juce::URL& url) override;
    void downloadMedia (const juce::String& urlText) override;
    juce::File getLocalFileForURL (const juce::URL& url, bool alsoCommon) override;
    bool isDownloading (const juce::String& targetPath) override;
    int countUnfinishedDownloads() override;

    void finished (juce::URL::DownloadTask* task, bool success) override;
    void progress (juce::URL::DownloadTask* task, juce::int64 bytesDownloaded, juce::int64 totalLength) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    //==============================================================================
    // Account
    // Blocking; the HTTP status of the reply (0: the service was not reached) goes to status when it is given.
    juce::ValueTree registerUser (const juce::String& email, const juce::String& userName, const juce::String& password,
                                  int* status = nullptr);
    juce::ValueTree login (const juce::String& email, const juce::String& password, int* status = nullptr);
    juce::ValueTree googleLogin (const juce::String& code, const juce::String& redirectAddress);
    juce::ValueTree getUserInfo (int userId, bool waitForReply);
    juce::ValueTree getUserInfo (const juce::String& email, bool waitForReply) override;
    // Queued (its reply is ignored).
    void setUserInfo (const juce::ValueTree& changes);
    // The request setUserInfo sends, for callers that send it themselves.
    static juce::URL userInfoChange (const juce::ValueTree& changes);
    void uploadProfileImage (const juce::File& image);
    static void sendErrorEmail (const juce::String& subject, const juce::String& message);

    // Purchases
    void purchaseClip (int clipId);
    bool purchasePack (int packId);
    bool purchasePreset (int presetId);

    // Catalogue look-ups and downloads
    // Waiting, the reply it stored (the handler may already have taken it off the list); else an empty record.
    Response getClipInfo (int clipId, bool waitForReply, bool owned) override;
    juce::ValueTree getClipInfoByFilename (const juce::String& fileName, bool waitForReply, const juce::String& pack) override;
    void downloadClip (int clipId, const juce::String& pack, bool owned) override;
    void downloadClipByFile (const juce::String& fileName, const juce::String& pack) override;
    void getClipPackInfo (int packId);
    void getClipPackInfo (const juce::String& packName);
    Response getPreset (int presetId, bool waitForReply) override;
    Response getPreset (const juce::String& productName, const juce::String& presetName, bool waitForReply) override;
    void getPresetPack (int packId);
    void getPresetPack (const juce::String& productName, const juce::String& packName);
    void downloadPreset (const juce::String& presetName, const juce::String& productName, const juce::String& packName) override;
    // Told of every preset download asked for (name, product, pack), before the names are checked; for
    // observers such as tests. Set it before the client is used from other threads.
    std::function<void (const juce::String&, const juce::String&, const juce::String&)> onPresetDownloadRequested;
    void checkForUpdates();

    // Uploads
    juce::ValueTree uploadAudioClip (const juce::File& audioFile, const juce::String& pack, bool waitForReply) override;
    void setClipThumbnail (int clipId, const juce::File& image, bool waitForReply);
    Response uploadPreset (const juce::ValueTree& preset, const juce::File& presetFile, bool waitForReply) override;

    // Usage and crash reports (each once per process)
    void startSession (const juce::String& productName, float version) override;
    void sendCrashLog();
    static void resetProcessFlagsForTesting();

    //==============================================================================
    // Searches
    void search (SearchQuery query, bool clear);
    void loadNextPage();
    void showPackClips (int packId, int page);
    void showPackPresets (int packId);
    void searchAudioClips (const SearchQuery& query);
    void searchClipPacks (const SearchQuery& query);
    void searchPresets (const SearchQuery& query);
    void searchPresetPacks (const SearchQuery& query);

    SearchQuery currentQuery;

    //==============================================================================
    // One blocking POST: the status (0 without a connection) and the whole reply text.
    struct HttpReply
    {
        int status = 0;
        juce::String body;
    };
    // Every request has an overall time limit (requestTimeLimitMs() unless given) and a reply at most
    // maxReplyBytes long: a reply cut off by either is no reply (status and body empty; an oversized one keeps
    // its status).
    static HttpReply post (const juce::URL& url, int connectionTimeoutMs, int timeLimitMs = 0);
    static int requestTimeLimitMs();
    // Shortens the overall limit of requests that use the default one (0 restores it).
    static void setRequestTimeLimitForTesting (int milliseconds);
    // Fills tree from a reply: the JSON of a 2xx reply, only "error_message"/"errorMessage" otherwise.
    static bool parseReply (const HttpReply& reply, juce::ValueTree tree);

private:
    // owner: the ownership count when the request was taken.
    void startDownload (const juce::URL& url, const juce::String& targetPath, juce::uint32 owner);
    // Builds the reply into response and stores it as storeResponse does, but only while the ownership count is
    // still owner when one is given; false when it stored nothing for that reason.
    bool storeOwnedResponse (const juce::URL& url, const juce::String& body, int status,
                             std::optional<juce::uint32> owner, Response& response);
    bool isSearchAddress (const juce::URL& url) const;
    static juce::String userEmailText();
    static int userId();

    // Whether one of the download tasks writes targetPath (any file when it is empty). Takes downloadLock only.
    bool hasTaskFor (const juce::String& targetPath);

    std::vector<std::unique_ptr<WebDownloadTask>> downloadTasks;
    juce::CriticalSection downloadLock;
    juce::Array<Request, juce::CriticalSection> requestQueue;
    // The target of the download the client's thread took off the queue and has not yet handed to a task (under
    // the queue's lock): it is downloading already, though neither queued nor a task.
    juce::String downloadBeingStarted;
    juce::ReadWriteLock onResponseLock;
    std::function<void()> onResponse;
    juce::Array<Response, juce::CriticalSection> responses;
    std::atomic<juce::uint32> searchGeneration { 0 };
    // Moved by abandonRequests under the stored replies' lock: what was taken before stores nothing after it.
    std::atomic<juce::uint32> ownership { 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (API_Adaptor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (API_Adaptor)
};
