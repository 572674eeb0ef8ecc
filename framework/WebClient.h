#pragma once

#include "framework/ServiceSlot.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

// The client of the maker's web service as the processor base and the views below the web room meet it: the
// replies it keeps, the downloads and uploads of presets and clips, and the usage report. web/'s API_Adaptor
// implements it; every processor owns one, made by the factory the program installs at start-up. It announces
// stored replies with its change message.
class WebClient : public juce::ChangeBroadcaster
{
public:
    // One reply as the client keeps it.
    struct Response
    {
        int status = 0; // the HTTP status; 0 without a connection
        juce::String body;
        juce::ValueTree tree { "response" };
        juce::uint32 timeReceived = 0;
        juce::URL url;
    };

    ~WebClient() override = default;

    // The service address, ending in "/": requests go to it followed by their path.
    virtual juce::String getServiceAddress() const = 0;
    // The thread that sends queued requests (its owner stops it before it goes).
    virtual juce::Thread& getConnectionThread() noexcept = 0;

    // The reply callback: runs on the thread that stored a reply. Setting or clearing it waits for the calls in
    // progress.
    virtual void setOnResponse (std::function<void()> callback) = 0;
    void clearOnResponse() { setOnResponse ({}); }
    virtual juce::Array<Response, juce::CriticalSection> getResponses() = 0;
    virtual void removeResponse (const Response& reply) = 0;
    virtual Response sendRequest (const juce::URL& url, bool waitForReply) = 0;

    // Downloads, into the local cache.
    virtual void downloadMedia (const juce::URL& url) = 0;
    virtual void downloadMedia (const juce::String& urlText) = 0;
    virtual juce::File getLocalFileForURL (const juce::URL& url, bool alsoCommon) = 0;
    virtual bool isDownloading (const juce::String& targetPath) = 0;
    virtual int countUnfinishedDownloads() = 0;

    // The account, the catalogue and uploads.
    virtual juce::ValueTree getUserInfo (const juce::String& email, bool waitForReply) = 0;
    virtual Response getClipInfo (int clipId, bool waitForReply, bool owned) = 0;
    virtual juce::ValueTree getClipInfoByFilename (const juce::String& fileName, bool waitForReply,
                                                   const juce::String& pack) = 0;
    virtual void downloadClip (int clipId, const juce::String& pack, bool owned) = 0;
    virtual void downloadClipByFile (const juce::String& fileName, const juce::String& pack) = 0;
    virtual Response getPreset (int presetId, bool waitForReply) = 0;
    virtual Response getPreset (const juce::String& productName, const juce::String& presetName, bool waitForReply) = 0;
    virtual void downloadPreset (const juce::String& presetName, const juce::String& productName,
                                 const juce::String& packName) = 0;
    virtual juce::ValueTree uploadAudioClip (const juce::File& audioFile, const juce::String& pack, bool waitForReply) = 0;
    virtual Response uploadPreset (const juce::ValueTree& preset, const juce::File& presetFile, bool waitForReply) = 0;

    // The usage report (once per process).
    virtual void startSession (const juce::String& productName, float version) = 0;

    std::atomic<bool> isUploading { false };
    std::atomic<int> downloadProgress { 0 };

    // Makes the clients; installed by the program before any processor is built.
    class Factory : public ServiceSlot<Factory>
    {
    public:
        virtual ~Factory() = default;
        virtual std::unique_ptr<WebClient> createWebClient() = 0;
        // The user record every client's requests read "email" and "id" from (the shared state's).
        virtual void setUserData (juce::ValueTree userRecord) = 0;
    };
};
