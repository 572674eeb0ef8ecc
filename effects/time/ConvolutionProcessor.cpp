/*
 * Convolves the signal with an impulse response read from a file, a saved state or a finished
 * download. Loading decodes the file on the caller's thread and posts the result through one
 * atomic pointer; the processing side picks it up at the next block or prepare, gives the samples
 * to the engine and returns the empty holder on a list that the next post frees. The file name,
 * the last error and the record of loaded replies are shared under fileLock, which the processing
 * of a block does not take.
 */
#include "effects/time/ConvolutionProcessor.h"

#include "effects/time/ImpulseResponseFile.h"
#include "framework/CommonConstants.h"
#include "framework/EffectEditorRegistry.h"
#include "framework/EffectParameters.h"
#include "framework/MySharedData.h"
#include "framework/PlainFileName.h"
#include "web/API_Adaptor.h"

namespace
{
const juce::Identifier fileProperty ("file");
const juce::Identifier presetNameProperty ("preset_name");
const juce::Identifier presetNameAltProperty ("presetName");

// The last component of a stored path, whichever separator it was written with.
juce::String lastPathComponent (const juce::String& path)
{
    // A separator that is not found leaves the string whole, so both cuts can run in turn:
    // "a/b\c.wav" becomes "b\c.wav" and then "c.wav".
    return path.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false);
}
} // namespace

ConvolutionProcessor::ConvolutionProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    effectTypeId = typeId;
    autoLoadDefaultPreset = false;
    engine.reset();
    EffectParameters::addMirror (*this, getMixParam(), "Mix");
    getApi().addChangeListener (this);
    registerParameters();
}

ConvolutionProcessor::~ConvolutionProcessor()
{
    // Replies and change messages are cut off first and the load thread is waited for, so that
    // nothing posts a new response after the last one is deleted below.
    stopReplies();
    getApi().removeChangeListener (this);
    waitForLoadThread();
    delete incoming.exchange (nullptr);
    freeSpent();
}

juce::File ConvolutionProcessor::getCollectionFolder()
{
    return mediaCacheFolder().getChildFile ("1").getChildFile (packName);
}

int ConvolutionProcessor::getMaxImpulseSamples() const
{
    // The shared rate comes first, then this processor's own, then 48000, so the limit is above
    // zero even before the first prepare.
    auto rate = (double) getSharedData()->getCurrentSampleRate();
    if (rate <= 0.0)
        rate = getSampleRate() > 0.0 ? getSampleRate() : 48000.0; // re-read at the rate of the first prepare
    return (int) (maxImpulseSeconds * rate);
}

bool ConvolutionProcessor::loadImpulseResponse (const juce::File& file)
{
    ImpulseResponseFile::Decoded decoded;
    // Decoding runs before the lock is taken, so readers of the file name or error do not wait for
    // the disk.
    const auto reason = ImpulseResponseFile::decode (file, getMaxImpulseSamples(), decoded);

    const juce::ScopedLock lock (fileLock);
    if (reason.isNotEmpty())
    {
        // A failed load changes only the error text; the current file and the response in use
        // stay.
        lastError = reason;
        return false;
    }

    auto pending = std::make_unique<Pending>();
    pending->samples = std::move (decoded.samples);
    pending->sampleRate = decoded.sampleRate;
    // Posting and naming the file under one lock keeps the two in the same order when loads
    // overlap.
    post (std::move (pending));
    currentFile = file;
    lastError.clear();
    ++acceptedLoads;
    return true;
}

juce::String ConvolutionProcessor::getLastError() const
{
    const juce::ScopedLock lock (fileLock);
    return lastError;
}

juce::File ConvolutionProcessor::getCurrentFile() const
{
    const juce::ScopedLock lock (fileLock);
    return currentFile;
}

void ConvolutionProcessor::post (std::unique_ptr<Pending> pending)
{
    freeSpent();
    // The exchange gives each holder a single owner. If two loads arrive between blocks, the first
    // is deleted here and only the second reaches the engine.
    delete incoming.exchange (pending.release());
}

void ConvolutionProcessor::freeSpent() noexcept
{
    // Taking the whole list in one exchange leaves it private to this call, so it can be walked
    // without further atomics.
    auto* p = spent.exchange (nullptr);
    while (p != nullptr)
    {
        auto* next = p->next;
        delete p;
        p = next;
    }
}

void ConvolutionProcessor::serviceRequests() noexcept
{
    // The reset is served first, so it cannot follow the load of a response picked up in the same
    // call.
    if (resetRequested.exchange (false))
        engine.reset();

    if (auto* p = incoming.exchange (nullptr))
    {
        // Stereo::no applies one channel of the response to both sides; silence at its ends is
        // trimmed and its level normalised.
        engine.loadImpulseResponse (std::move (p->samples), p->sampleRate, juce::dsp::Convolution::Stereo::no,
                                    juce::dsp::Convolution::Trim::yes, juce::dsp::Convolution::Normalise::yes);
        p->next = spent.load();
        // The holder is pushed on the list rather than deleted, to keep the free off the audio
        // thread. A failed exchange writes the new head into p->next, so the retry is already
        // linked correctly.
        while (!spent.compare_exchange_weak (p->next, p))
        {
        }
    }
}

void ConvolutionProcessor::reset()
{
    // The engine is touched only where requests are served, so this just raises a flag. With the
    // file forgotten, a rate change reloads nothing and a save writes no path.
    resetRequested = true;
    const juce::ScopedLock lock (fileLock);
    currentFile = juce::File();
}

void ConvolutionProcessor::prepareHook (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);

    // The length limit depends on the rate, so a new rate decodes the file again.
    // setPlayConfigDetails has run by then, so the fallback in getMaxImpulseSamples sees the new
    // rate.
    if ((int) sampleRate != lastSampleRate)
    {
        lastSampleRate = (int) sampleRate;
        // A failed reload leaves the engine's resampled copy of the old impulse response.
        if (const auto file = getCurrentFile(); file.existsAsFile())
            loadImpulseResponse (file);
    }

    // Served before the engine is prepared, so that a response just reloaded is already handed
    // over.
    serviceRequests();
    engine.prepare ({ sampleRate, (juce::uint32) juce::jmax (1, blockSize), 2 });
    preparedBlockSize = juce::jmax (1, blockSize);
    setLatencySamples (engine.getLatency());
}

void ConvolutionProcessor::processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (preparedBlockSize <= 0)
        return;

    serviceRequests();

    const auto channels = (size_t) juce::jmin (2, buffer.getNumChannels());
    if (channels == 0)
        return;

    juce::dsp::AudioBlock<float> block (buffer);
    block = block.getSubsetChannelBlock (0, channels);
    // The engine must not get more samples than it was prepared for: with 512 prepared, a block of
    // 1200 runs as 512, 512 and 176.
    for (size_t start = 0; start < block.getNumSamples(); start += (size_t) preparedBlockSize)
    {
        auto piece = block.getSubBlock (start, juce::jmin ((size_t) preparedBlockSize, block.getNumSamples() - start));
        engine.process (juce::dsp::ProcessContextReplacing<float> (piece));
    }
}

ColorShiftingComponent* ConvolutionProcessor::createUI()
{
    return EffectEditorRegistry::createPanel<ConvolutionProcessor> (*this);
}

void ConvolutionProcessor::saveStateExtras (juce::ValueTree tree)
{
    if (const auto file = getCurrentFile(); file.existsAsFile())
        tree.setProperty (fileProperty, file.getFullPathName(), nullptr);
}

// A stored path is used as it is only inside the user data folder; otherwise only its file name is looked up in
// the collection. The preset-name fallback and a download request take single path components only.
void ConvolutionProcessor::loadStateExtras (juce::ValueTree tree)
{
    const auto path = tree[fileProperty].toString();
    if (path.isEmpty())
        return;

    // A path in another system's style is not absolute here and goes on to the lookup by file
    // name.
    if (juce::File::isAbsolutePath (path))
        if (const juce::File stored (path); stored.isAChildOf (userDataFolder()) && stored.existsAsFile())
        {
            loadImpulseResponse (stored);
            return;
        }

    const auto name = lastPathComponent (path);
    if (!isSinglePathComponent (name))
        return;

    const auto folder = getCollectionFolder();
    if (const auto inCollection = folder.getChildFile (name); inCollection.existsAsFile())
    {
        loadImpulseResponse (inCollection);
        return;
    }

    auto presetName = tree[presetNameProperty].toString();
    if (presetName.isEmpty())
        presetName = tree[presetNameAltProperty].toString();
    if (!isSinglePathComponent (presetName))
        return;

    // Spaces become underscores in the file name: "Large Hall" is looked up as "Large_Hall.wav".
    if (const auto byPreset = folder.getChildFile (presetName.replace (" ", "_") + ".wav"); byPreset.existsAsFile())
    {
        loadImpulseResponse (byPreset);
        return;
    }

    // Nothing is loaded yet at this point; the finished download comes in through
    // loadDownloadedReply.
    getApi().downloadClipByFile (presetName, packName);
}

bool ConvolutionProcessor::loadDownloadedReply (const API_Adaptor::Response& reply)
{
    if (!reply.url.toString (false).startsWith ("file"))
        return false;
    {
        const juce::ScopedLock lock (fileLock);
        // A reply can arrive both directly and from the stored list, so one no newer than the last
        // loaded is refused. The flag lets the first through whatever its time.
        if (anyReplyLoaded && reply.timeReceived <= lastLoadedReplyTime)
            return false;
    }

    const auto local = reply.url.getLocalFile();
    if (!local.existsAsFile() || !local.isAChildOf (userDownloadsFolder()) || !loadImpulseResponse (local))
        return false;

    // The time is recorded only after a successful load, so an unusable file does not shut out
    // other replies.
    const juce::ScopedLock lock (fileLock);
    anyReplyLoaded = true;
    lastLoadedReplyTime = reply.timeReceived;
    return true;
}

void ConvolutionProcessor::onDownloadFinished (const API_Adaptor::Response& reply)
{
    loadDownloadedReply (reply);
}

// Replies that the framework's pass left stored: the newest good finished download is loaded, once.
void ConvolutionProcessor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    InternalPlugin::changeListenerCallback (source);
    if (source != &getApi())
        return;

    auto& api = API_Adaptor::from (getApi());
    if (api.getResponses().size() > API_Adaptor::purgeAboveStoredCount)
        api.purgeOldResponses();

    const auto replies = api.getResponses();
    // Goes from the end of the list and stops at the first reply that loads; a refused one passes
    // the turn to the entry before it.
    for (int i = replies.size(); --i >= 0;)
        if (loadDownloadedReply (replies.getReference (i)))
            return;
}
