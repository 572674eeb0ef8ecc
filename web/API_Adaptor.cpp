/*
 * Exchanges requests, replies and files with a web service in the background and keeps the replies
 * for other code to read. addRequest queues a request and starts the thread; run takes one and
 * ends, and the timer starts the thread again while more are waiting. Replies pass through
 * storeOwnedResponse, which parses, stores and announces them, while downloads continue as tasks
 * of their own and report through finished. The ownership count ties work to the moment it began,
 * so that abandonRequests can have late results dropped. The queue, the replies and the tasks each
 * have their own lock.
 */
#include "web/API_Adaptor.h"

#include <optional>

#include "framework/CommonConstants.h"
#include "framework/PlainFileName.h"
#include "framework/FileNameHelpers.h"
#include "framework/UserRecord.h"
#include "web/JsonToJuceReader.h"
#include "web/WebExchange.h"
#include "web/ServiceBaseSetting.h"
#include "web/WebServiceConstants.h"

namespace
{
// The cache roots, in one place.
juce::File downloadsRoot() { return userDownloadsFolder(); }
juce::File commonDownloadsRoot() { return commonDownloadsFolder(); }
juce::File presetsRoot() { return presetsFolder(); }

// The lock, the value and the flag are function-local statics, built at first use whatever the
// order in which static objects are constructed. The value and the flag are touched only under the
// lock.
juce::CriticalSection& serviceBaseLock()
{
    static juce::CriticalSection lock;
    return lock;
}

juce::String& serviceBaseValue()
{
    static juce::String value;
    return value;
}

bool& serviceBaseLoaded()
{
    static bool loaded = false;
    return loaded;
}

juce::uint32 systemClock() { return juce::Time::getMillisecondCounter(); }
std::atomic<int> testTimeLimitMs { 0 };
std::atomic<API_Adaptor::Clock> clockFunction { &systemClock };

// The accepted form of a service address, with its trailing "/", or empty when it is refused.
juce::String checkedServiceBase (const juce::String& address)
{
    const auto text = address.trim();
    if (text.isEmpty() || text != address || text.containsAnyOf (" \t\r\n\\"))
        return {};
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return {};

    // The separate test for "://" is needed because upToFirstOccurrenceOf returns the whole text
    // when nothing is found: the bare word "https" would otherwise pass as a scheme.
    const auto scheme = text.upToFirstOccurrenceOf ("://", false, false).toLowerCase();
    if (! text.contains ("://") || (scheme != "https" && scheme != "http"))
        return {};

    const auto authority = text.fromFirstOccurrenceOf ("://", false, false).upToFirstOccurrenceOf ("/", false, false);
    if (authority.containsAnyOf ("@?#"))
        return {};
    // The port is cut off, so localhost:8080 gives the host localhost. A bracketed IPv6 host is
    // cut at its bracket instead, since its own colons would be taken for the start of a port.
    const auto host = authority.startsWithChar ('[') ? authority.upToFirstOccurrenceOf ("]", true, false)
                                                     : authority.upToFirstOccurrenceOf (":", false, false);
    if (host.isEmpty())
        return {};
    // Plain http is accepted only for the loopback names, with or without a port; other hosts need
    // https.
    if (scheme == "http" && host != "127.0.0.1" && host != "[::1]" && ! host.equalsIgnoreCase ("localhost"))
        return {};

    return text.endsWithChar ('/') ? text : text + "/";
}

bool isWebLink (const juce::URL& url)
{
    const auto scheme = url.getScheme().toLowerCase();
    return (scheme == "http" || scheme == "https") && url.getDomain().isNotEmpty();
}

bool isInsideCache (const juce::File& file)
{
    return file.isAChildOf (downloadsRoot()) || file.isAChildOf (presetsRoot());
}
} // namespace

juce::ValueTree API_Adaptor::userData = getProcessUserRecord();

//==============================================================================
API_Adaptor::API_Adaptor() : juce::Thread ("API connection")
{
    responses.ensureStorageAllocated (4);
    if (userDataFolder().getChildFile ("crashLog").existsAsFile())
        sendCrashLog();
}

API_Adaptor::~API_Adaptor()
{
    // The timer stops first because its callback can start the thread again; the thread stops next
    // because run is what adds download tasks.
    stopTimer();
    stopThread (threadStopWaitMs);
    masterReference.clear();

    // The tasks are swapped out so that the wait for their threads happens without downloadLock
    // held. clearOnResponse comes last, as a task that is winding down may still reach the
    // callback through finished.
    std::vector<std::unique_ptr<WebDownloadTask>> tasks;
    {
        const juce::ScopedLock sl (downloadLock);
        tasks.swap (downloadTasks);
    }
    tasks.clear(); // cancels unfinished transfers and waits for their threads

    clearOnResponse();
}

//==============================================================================
juce::String API_Adaptor::getServiceBase()
{
    const juce::ScopedLock sl (serviceBaseLock());
    if (! serviceBaseLoaded())
    {
        serviceBaseLoaded() = true;
        auto configured = checkedServiceBase (readServiceBaseSetting());
        serviceBaseValue() = configured.isNotEmpty() ? configured : juce::String (defaultWebServiceBase);
    }
    return serviceBaseValue();
}

bool API_Adaptor::setServiceBase (const juce::String& address)
{
    const auto checked = checkedServiceBase (address);
    if (checked.isEmpty())
        return false;
    // Forces the lazy load first. Without it, a later first call of getServiceBase would load the
    // setting and overwrite the address stored here.
    getServiceBase();
    const juce::ScopedLock sl (serviceBaseLock());
    serviceBaseValue() = checked;
    return true;
}

bool isFetchableWebAddress (const juce::String& address)
{
    return checkedServiceBase (address).isNotEmpty();
}

void API_Adaptor::setUserData (juce::ValueTree tree)
{
    userData = tree;
}

void API_Adaptor::setClockForTesting (Clock clock)
{
    clockFunction = clock != nullptr ? clock : &systemClock;
}

juce::uint32 API_Adaptor::now()
{
    return clockFunction.load()();
}

void API_Adaptor::setOnResponse (std::function<void()> callback)
{
    const juce::ScopedWriteLock sl (onResponseLock);
    onResponse = std::move (callback);
}

//==============================================================================
API_Adaptor::HttpReply API_Adaptor::post (const juce::URL& url, int connectionTimeoutMs, int timeLimitMs)
{
    HttpReply reply;
    if (! isWebLink (url))
        return reply;

    // Off the calling thread, with an overall time limit and a size limit: a reply cut off by either is no reply
    // (an oversized one keeps its status). A stop request to a calling thread of our own ends the wait at once.
    const auto exchange = WebExchange::run (url, true, connectionTimeoutMs,
                                            timeLimitMs > 0 ? timeLimitMs : requestTimeLimitMs(), maxReplyBytes);
    reply.status = exchange.status;
    reply.body = exchange.body;
    return reply;
}

int API_Adaptor::requestTimeLimitMs()
{
    const auto forTests = testTimeLimitMs.load();
    return forTests > 0 ? forTests : defaultRequestTimeLimitMs;
}

void API_Adaptor::setRequestTimeLimitForTesting (int milliseconds)
{
    testTimeLimitMs = juce::jmax (0, milliseconds);
}

// The tree is passed by value, yet a ValueTree is a handle to shared data, so what is set here
// reaches the caller's tree. The result tells whether the body could be read, not whether the
// request succeeded: a status of 500 with a readable body returns true.
bool API_Adaptor::parseReply (const HttpReply& reply, juce::ValueTree tree)
{
    if (reply.status >= 200 && reply.status <= 299)
    {
        // A reply's lists are cut at maxReplyItems: no view shows more, and a far longer tree would cost the
        // message thread its building and its release.
        JsonToJuceReader reader;
        reader.maxArrayElements = maxReplyItems;
        return reader.parse (reply.body, tree);
    }

    // An error page is never a success: only the service's own error text survives.
    juce::ValueTree parsed ("response");
    JsonToJuceReader reader;
    if (! reader.parse (reply.body, parsed))
        return false;
    for (const auto* key : { "error_message", "errorMessage" })
        if (parsed.hasProperty (key))
            tree.setProperty (key, parsed.getProperty (key), nullptr);
    return true;
}

//==============================================================================
void API_Adaptor::addRequest (const juce::URL& url, int type, const juce::String& tag)
{
    // The key includes the parameters, so the same endpoint with other parameters is a separate
    // request. Only waiting requests are compared: one that run has already taken does not stop an
    // equal one from being queued.
    const auto key = url.toString (true);
    for (int i = requestQueue.size(); --i >= 0;)
        if (requestQueue[i].url.toString (true) == key)
            return;

    requestQueue.add ({ url, type, tag });

    // The timer is started here and in serviceQueue, never by the client's thread: a timer belongs to the
    // message thread.
    startTimer (queueTimerPeriodMs);
    if (! isThreadRunning())
        startThread();
}

bool API_Adaptor::isSearchAddress (const juce::URL& url) const
{
    const auto address = url.toString (false);
    const auto base = getServiceBase();
    for (const auto* path : { "audioclip/search_audio/", "clip/search_packs/", "presets/get_presets/", "presets/search_packs/" })
        if (address == base + path)
            return true;
    return false;
}

// Handles a single request and lets the thread end; timerCallback then notices the idle thread and
// has it started for the next one. Three queued requests thus take three runs, in the order they
// were added.
void API_Adaptor::run()
{
    // Built by copy, never by assignment: assigning a URL without post data trips a null memcpy in JUCE.
    std::optional<Request> taken;
    juce::uint32 generation = 0, owner = 0;
    {
        const juce::ScopedLock sl (requestQueue.getLock());
        if (requestQueue.isEmpty())
            return; // cleared after the thread was started: nothing to do
        taken.emplace (requestQueue.getReference (0));
        requestQueue.remove (0);
        // Set under the lock that also covers the removal, so isDownloading sees no gap in which
        // the download is neither queued nor being started.
        if (taken->type == downloadFile)
            downloadBeingStarted = taken->tag;
        // Both counts are noted as the request leaves the queue; comparing them later tells
        // whether a newer search or abandonRequests came in between.
        generation = searchGeneration.load();
        owner = ownership.load();
    }
    const auto& request = *taken;

    switch (request.type)
    {
        case postForm:
        {
            const auto reply = post (request.url, postFormTimeoutMs);
            if (threadShouldExit())
                return;
            // The reply of a search that a newer one replaced is dropped. The newer search moves the generation
            // and then clears the stored replies: a reply stored after that clearing is taken out again here.
            const bool search = isSearchAddress (request.url);
            if (! (search && generation != searchGeneration.load()))
            {
                Response stored;
                if (! storeOwnedResponse (request.url, reply.body, reply.status, owner, stored))
                    return; // abandoned while it was sent: nothing to tell
                if (search && generation != searchGeneration.load())
                    removeResponse (stored);
            }
            sendChangeMessage();
            break;
        }
        case downloadFile:
        {
            if (owner == ownership.load())
                startDownload (request.url, request.tag, owner);
            {
                // Cleared only after startDownload has had its chance to add a task, so that a
                // started download stays visible to isDownloading throughout the handover.
                const juce::ScopedLock sl (requestQueue.getLock());
                downloadBeingStarted.clear();
            }
            if (owner != ownership.load())
                return;
            sendChangeMessage();
            break;
        }
        case uploadFile:
        {
            isUploading = true;
            const auto reply = post (request.url, uploadTimeoutMs, uploadTimeLimitMs);
            Response stored;
            const bool kept = storeOwnedResponse (request.url, reply.body, reply.status, owner, stored);
            // Reset before the change message, so that a listener woken by it already sees this
            // upload as over.
            isUploading = false;
            if (kept)
                sendChangeMessage();
            break;
        }
        default:
            sendChangeMessage();
            break;
    }
}

void API_Adaptor::timerCallback()
{
    // While the thread is busy the timer just keeps ticking. Once the thread is idle the timer
    // stops, and serviceQueue starts it again only when requests are waiting; old replies are
    // purged at that moment.
    if (isThreadRunning())
        return;
    stopTimer();
    serviceQueue();
}

void API_Adaptor::serviceQueue()
{
    if (requestQueue.size() > 0)
    {
        startTimer (queueTimerPeriodMs);
        startThread();
    }
    purgeOldResponses();
}

API_Adaptor::Response API_Adaptor::sendRequest (const juce::URL& url, bool waitForReply)
{
    if (! waitForReply)
    {
        addRequest (url, postForm, {});
        return {};
    }

    const auto reply = post (url, sendRequestTimeoutMs);
    auto response = storeResponse (url, reply.body, reply.status);
    sendChangeMessage();
    return response;
}

API_Adaptor::Response API_Adaptor::storeResponse (const juce::URL& url, const juce::String& body, int status)
{
    Response response;
    storeOwnedResponse (url, body, status, std::nullopt, response);
    return response;
}

bool API_Adaptor::storeOwnedResponse (const juce::URL& url, const juce::String& body, int status,
                                      std::optional<juce::uint32> owner, Response& response)
{
    response.status = status;
    response.body = body;
    response.url = juce::URL (url); // a copy moved in: copy-assigning a URL without post data trips a null memcpy in JUCE

    // A body that begins with "file" is handed back in the response but neither parsed nor stored,
    // and the callback does not run.
    if (body.startsWith ("file"))
        return true;

    parseReply ({ status, body }, response.tree);
    response.timeReceived = now();

    // The key leaves out the parameters, so a new reply replaces the earlier one from the same
    // endpoint even when the two requests asked for different things.
    const auto key = url.toString (false);
    {
        // Under the lock abandonRequests moves the count under: a reply is either stored before it clears, or not.
        const juce::ScopedLock sl (responses.getLock());
        if (owner.has_value() && *owner != ownership.load())
            return false;
        for (int i = responses.size(); --i >= 0;)
            if (responses.getReference (i).url.toString (false) == key)
                responses.remove (i);
        responses.add (response);
    }

    // The callback runs on whichever thread stored the reply, after the lock on the replies is
    // released. The read lock held meanwhile makes a setOnResponse from another thread wait until
    // the call is over.
    const juce::ScopedReadLock sl (onResponseLock);
    if (onResponse)
        onResponse();
    return true;
}

juce::Array<API_Adaptor::Response, juce::CriticalSection> API_Adaptor::getResponses()
{
    if (responses.size() > purgeAboveStoredCount)
        purgeOldResponses();
    const juce::ScopedLock sl (responses.getLock());
    return responses;
}

API_Adaptor::Response API_Adaptor::getResponseForURL (const juce::URL& url)
{
    const auto key = url.toString (false);
    const juce::ScopedLock sl (responses.getLock());
    for (int i = responses.size(); --i >= 0;)
        if (responses.getReference (i).url.toString (false) == key)
            return responses.getReference (i);
    return {};
}

void API_Adaptor::removeResponse (const Response& reply)
{
    // Unlike storing, this compares the parameters as well, so that run can take out the reply of
    // an outdated search without touching that of a newer one with other parameters.
    const auto key = reply.url.toString (true);
    const juce::ScopedLock sl (responses.getLock());
    for (int i = responses.size(); --i >= 0;)
        if (responses.getReference (i).url.toString (true) == key)
            responses.remove (i);
}

void API_Adaptor::purgeOldResponses()
{
    const auto current = now();
    const juce::ScopedLock sl (responses.getLock());
    // Unsigned subtraction survives the wrap of the millisecond counter: a reply stored at
    // 4294967196 has an age of 200 when the clock reads 100. Walking backwards keeps the remaining
    // indices valid after a removal.
    for (int i = responses.size(); --i >= 0;)
        if ((juce::uint32) (current - responses.getReference (i).timeReceived) > responseMaxAgeMs)
            responses.remove (i);
}

void API_Adaptor::abandonRequests()
{
    {
        const juce::ScopedLock sl (responses.getLock());
        // Work that noted the old count, be it a post in flight or a download, now fails the check
        // in storeOwnedResponse. Running downloads are not stopped here: their files still arrive,
        // but are neither stored as replies nor announced.
        ++ownership;
        responses.clear();
    }
    clearRequests();
}

void API_Adaptor::clearRequests()
{
    {
        const juce::ScopedLock sl (responses.getLock());
        responses.clear();
    }
    const juce::ScopedLock sl (requestQueue.getLock());
    requestQueue.clear();
}

//==============================================================================
void API_Adaptor::downloadToFile (const juce::URL& url, const juce::String& targetPath)
{
    if (! isWebLink (url) || ! juce::File::isAbsolutePath (targetPath))
        return;
    const juce::File target (targetPath);
    if (! isInsideCache (target) || isDownloading (targetPath))
        return;

    const auto folder = target.getParentDirectory();
    if (! folder.isDirectory())
        folder.createDirectory();
    addRequest (url, downloadFile, targetPath);
}

void API_Adaptor::downloadMedia (const juce::URL& url)
{
    if (url.isEmpty())
        return;
    // The common folder is left out, so the target lies in the user's own cache, as downloadToFile
    // demands. For a preview this can be a full-quality file that is already present, and
    // startDownload then has nothing to fetch.
    const auto file = getLocalFileForURL (url, false);
    if (file != juce::File())
        downloadToFile (url, file.getFullPathName());
}

void API_Adaptor::downloadMedia (const juce::String& urlText)
{
    downloadMedia (juce::URL (urlText));
}

juce::File API_Adaptor::getLocalFileForURL (const juce::URL& url, bool alsoCommon)
{
    if (! isWebLink (url))
        return {};

    if (url.toString (false) == getServiceBase() + "presets/download_preset/")
    {
        const auto& names = url.getParameterNames();
        const auto& values = url.getParameterValues();
        const auto product = values[names.indexOf ("product_name")];
        const auto preset = values[names.indexOf ("preset_name")];
        if (! isSinglePathComponent (product) || ! isSinglePathComponent (preset + ".fx"))
            return {};
        const auto file = presetsRoot().getChildFile (product).getChildFile (preset + ".fx");
        return file.isAChildOf (presetsRoot()) ? file : juce::File();
    }

    const auto rawSegments = juce::StringArray::fromTokens (url.getSubPath (false), "/", {});
    if (url.getSubPath (false).isEmpty() || rawSegments.isEmpty())
        return {};

    juce::StringArray segments;
    juce::String lastDecoded;
    for (int i = 0; i < rawSegments.size(); ++i)
    {
        // Decoded before the check, so that an escaped slash such as %2F is seen as the slash it
        // stands for.
        auto segment = juce::URL::removeEscapeChars (rawSegments[i]);
        if (! isSinglePathComponent (segment))
            return {};
        // Only a segment between the first and the last is rewritten: a/5462/b.mp3 turns into
        // a/1/b.mp3, while 5462 in first or last place stays.
        if (segment == "5462" && i > 0 && i < rawSegments.size() - 1)
            segment = "1";
        // Kept with its underscores, since the "_p.mp3" ending could not be found any more after
        // the replacement on the next line.
        lastDecoded = segment;
        segments.add (segment.replaceCharacters ("_+", "  "));
    }

    const auto relative = normalisePresetPath (segments.joinIntoString ("/"));
    const auto root = downloadsRoot();
    auto file = root.getChildFile (relative);
    if (! file.isAChildOf (root))
        return {};

    // A preview ("<name>_p.mp3") resolves to a full-quality file of the same name already in the cache.
    if (lastDecoded.endsWith ("_p.mp3"))
    {
        // Dropping six characters removes "_p.mp3": bass_line_p.mp3 becomes "bass line", which is
        // then tried with each audio extension in turn.
        const auto baseName = lastDecoded.dropLastCharacters (6).replaceCharacters ("_+", "  ");
        for (const auto& extension : audioFileExtensions)
        {
            const auto full = file.getSiblingFile (baseName + extension);
            if (full.existsAsFile())
                return full;
        }
    }

    // The common folder is a fallback for a file absent from the user's cache. Its path is
    // returned whether or not a file exists there, so callers have to check.
    if (alsoCommon && ! file.exists())
    {
        const auto common = commonDownloadsRoot().getChildFile (relative);
        if (common.isAChildOf (commonDownloadsRoot()))
            return common;
    }
    return file;
}

bool API_Adaptor::isDownloading (const juce::String& targetPath)
{
    // A download asked for counts from the moment it is queued: a second ask for the same file in the meantime
    // (a clip dropped twice) sends no second request. The two locks are taken one after the other, never nested.
    {
        const juce::ScopedLock sl (requestQueue.getLock());
        // An empty path matches every tag, which turns the question into whether any download is
        // under way.
        const auto matches = [&targetPath] (const juce::String& tag) { return targetPath.isEmpty() || tag == targetPath; };
        if (downloadBeingStarted.isNotEmpty() && matches (downloadBeingStarted))
            return true;
        for (const auto& request : requestQueue)
            if (request.type == downloadFile && matches (request.tag))
                return true;
    }
    return hasTaskFor (targetPath);
}

// startDownload calls this with downloadLock already held, which works because
// juce::CriticalSection is re-entrant.
bool API_Adaptor::hasTaskFor (const juce::String& targetPath)
{
    const juce::ScopedLock sl (downloadLock);
    for (const auto& task : downloadTasks)
        if (task != nullptr && ! task->isDone()
            && (targetPath.isEmpty() || task->getTargetLocation().getFullPathName() == targetPath))
            return true;
    return false;
}

int API_Adaptor::countUnfinishedDownloads()
{
    const juce::ScopedLock sl (downloadLock);
    int count = 0;
    for (const auto& task : downloadTasks)
        if (task != nullptr && ! task->isDone())
            ++count;
    return count;
}

void API_Adaptor::startDownload (const juce::URL& url, const juce::String& targetPath, juce::uint32 owner)
{
    std::unique_ptr<WebDownloadTask> discarded;
    {
        const juce::ScopedLock sl (downloadLock);
        if (owner != ownership.load())
            return;

        juce::File target (targetPath);
        if (target.getFileName().containsChar ('_'))
            target = target.getSiblingFile (target.getFileName().replaceCharacter ('_', ' '));
        if (! isWebLink (url) || ! isInsideCache (target))
            return;

        const auto extension = target.getFileExtension();
        const auto isPreset = extension.equalsIgnoreCase (".fx");
        const auto isImage = juce::StringArray { ".png", ".jpg", ".jpeg" }.contains (extension, true);

        if (target.existsAsFile())
        {
            // Presets are fetched again even when present; any other file already on disk ends the
            // download here. Presets and new images go to a temporary name first, x.fx to
            // x.fx.tmp, and finished renames them; other files are written under their own name.
            if (! isPreset)
                return;
            target = target.withFileExtension (".fx.tmp");
        }
        else if (isPreset || isImage)
        {
            target = juce::File (target.getFullPathName() + ".tmp");
        }
        // One task per file: a second one would write the same file at the same time.
        if (hasTaskFor (target.getFullPathName()))
            return;

        auto task = std::make_unique<WebDownloadTask> (url, target, this, downloadConnectTimeoutMs, owner);

        bool kept = false;
        for (auto& slot : downloadTasks)
        {
            if (slot == nullptr || slot->isDone())
            {
                discarded = std::move (slot);
                slot = std::move (task);
                kept = true;
                break;
            }
        }
        if (! kept)
        {
            if ((int) downloadTasks.size() < maxDownloadTasks)
                downloadTasks.push_back (std::move (task));
            else
                discarded = std::move (task); // 32 unfinished downloads: this one is cancelled at once
        }
    }
    // Destroyed outside the lock: a finished task's thread is joined, an unstarted one cancelled.
}

void API_Adaptor::finished (juce::URL::DownloadTask* task, bool success)
{
    // Every download of this client is one of its own tasks, tagged with the ownership count it was started at.
    const auto owner = static_cast<WebDownloadTask*> (task)->getTag();
    // Stays true when nothing is stored, so that a failed download is announced too, unless
    // abandonRequests has moved the count in the meantime.
    bool owned = true;
    const auto target = task->getTargetLocation();
    const auto storeFile = [this, task, owner, &owned] (const juce::File& file) {
        Response stored;
        owned = storeOwnedResponse (juce::URL (file), file.getFullPathName(), task->statusCode(), owner, stored);
    };

    if (target.getFullPathName().endsWith (".tmp"))
    {
        const auto finalFile = target.withFileExtension ({}); // x.fx.tmp -> x.fx
        if (success && finalFile.hasFileExtension (".fx") && juce::parseXML (target) == nullptr)
            success = false; // a preset that is not XML never replaces anything

        if (success && target.existsAsFile())
        {
            if (finalFile.existsAsFile())
                finalFile.deleteFile();
            if (target.moveFileTo (finalFile))
                storeFile (finalFile);
        }
        // Clears up after a failed transfer, a refused preset or a failed move; after a successful
        // move the temporary file is already gone and this changes nothing.
        target.deleteFile();
    }
    else if (success)
    {
        storeFile (target);
    }
    else
    {
        target.deleteFile();
    }

    downloadProgress = 0;
    if (owned && owner == ownership.load())
        sendChangeMessage();
}

void API_Adaptor::progress (juce::URL::DownloadTask*, juce::int64 bytesDownloaded, juce::int64 totalLength)
{
    // A length of zero counts as complete, which also avoids a division by zero, and a negative
    // length shows 0. Otherwise 250 of 1000 bytes give 25. One field serves all downloads, so it
    // shows whichever reported last.
    if (totalLength == 0)
        downloadProgress = 100;
    else if (totalLength < 0)
        downloadProgress = 0;
    else
        downloadProgress = (int) ((double) bytesDownloaded * 100.0 / (double) totalLength);
}
