#include "framework/InternalPlugin.h"

#include "framework/HexText.h"
#include "framework/MySharedData.h"
#include "framework/PlugLoadSave.h"
#include "framework/PresetFile.h"
#include "framework/ProcessorModulation.h"
#include "framework/SafeValueTreeReader.h"
#include "framework/TreeHandle.h"

#include <cmath>
#include <limits>
#include <utility>

// Host state and sessions: the blob a host keeps in its project, the session tree that carries one processor's
// parameters, strips, modulators and extras, and the session load that the load-save thread applies while the
// output is crossfaded to the unprocessed input.

namespace
{
juce::ValueTree readSessionBytes (const void* data, size_t numBytes)
{
    return SafeValueTreeReader::readFromData (data, numBytes, SafeValueTreeReader::sessionMaxDepth);
}

juce::ValueTree decodeHexSession (const juce::var& text)
{
    const auto bytes = decodeHexText (text.toString());
    return readSessionBytes (bytes.getData(), bytes.getSize());
}
} // namespace

juce::Identifier InternalPlugin::getStateIdentifier() const
{
    const auto id = getName().retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
    return id.isEmpty() ? juce::Identifier ("invalid") : juce::Identifier (id);
}

void InternalPlugin::getStateInformation (juce::MemoryBlock& destination)
{
    if (const auto stored = storedFormIfUnchanged (true); stored.isValid())
    {
        destination.reset();
        juce::MemoryOutputStream stream (destination, false);
        stored.writeToStream (stream);
        return;
    }

    juce::ValueTree root ("state");
    root.copyPropertiesFrom (getMetaTree(), nullptr);
    addSessionToState (root);

    destination.reset();
    juce::MemoryOutputStream stream (destination, false);
    root.writeToStream (stream);
}

void InternalPlugin::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    // An unreadable blob changes nothing, the metadata included.
    const auto root = readSessionBytes (data, (size_t)sizeInBytes);
    if (! root.isValid())
        return;

    // A state handed over is the set: the default preset never loads over it, even one without a preset name.
    presetRequested = true;

    // Kept as read: the session load below takes trees out of the root and restores into them.
    const auto stored = root.createCopy();
    copyMetaFromState (root);
    LoadStateNode (root);
    applyHostValues (getStateTree());

    const juce::ScopedLock lock (pendingState.lock);
    pendingState.root = stored;
}

void InternalPlugin::applyHostValues (const juce::ValueTree& session)
{
    for (auto* param : params)
    {
        if (param->settingsMode != 0)
            continue;

        const auto child = session.getChildWithName (param->getTreeKey());
        const auto value = (double) child.getProperty ("value", std::numeric_limits<double>::quiet_NaN());
        if (! std::isfinite (value))
            continue;

        const auto& range = param->getNormalisableRange();
        param->setNormalisedValue (range.convertTo0to1 (juce::jlimit (range.start, range.end, (float) value)), true, 0.0);
    }
}

void InternalPlugin::clearPendingSession (const juce::ValueTree& restoredSession)
{
    const juce::ScopedLock lock (pendingState.lock);
    if (restoredSession.isValid() && restoredSession != pendingState.target)
        return;

    pendingState.reset();
}

void InternalPlugin::markPendingSessionRestored (const juce::ValueTree& restoredSession)
{
    {
        const juce::ScopedLock lock (pendingState.lock);
        if (! restoredSession.isValid() || restoredSession != pendingState.target)
            return;
    }

    const auto session = collectSessionTree (false);
    const auto metaNow = getMetaTree().createCopy();

    const juce::ScopedLock lock (pendingState.lock);
    if (restoredSession != pendingState.target)
        return;
    pendingState.restored = true;
    pendingState.restoredSession = session;
    pendingState.restoredMeta = metaNow;
}

juce::ValueTree InternalPlugin::storedFormIfUnchanged (bool wantRoot)
{
    juce::ValueTree target;
    {
        const juce::ScopedLock lock (pendingState.lock);
        const auto& stored = wantRoot ? pendingState.root : pendingState.session;
        if (! stored.isValid())
            return {};
        if (! pendingState.restored)
            return stored;
        target = pendingState.target;
    }

    // Restored: the stored form still stands while the processor gives what it gave right after the load.
    const auto session = collectSessionTree (false);
    const juce::ScopedLock lock (pendingState.lock);
    if (pendingState.target != target || ! pendingState.restored)
        return {};
    if (session.isEquivalentTo (pendingState.restoredSession) && getMetaTree().isEquivalentTo (pendingState.restoredMeta))
        return wantRoot ? pendingState.root : pendingState.session;

    pendingState.reset();
    return {};
}

void InternalPlugin::addSessionToState (juce::ValueTree target)
{
    if (! target.isValid())
        return;

    const auto session = buildSessionTree (false);

    auto child = target.getChildWithName (session.getType());
    if (! child.isValid())
    {
        child = juce::ValueTree (session.getType());
        target.appendChild (child, nullptr);
    }
    child.copyPropertiesAndChildrenFrom (session, nullptr);

    // One asset record per tree: a preset being written already carries its own.
    const auto asset = getMetaTree().getChildWithName ("asset");
    if (asset.isValid() && ! target.getChildWithName ("asset").isValid())
        target.addChild (asset.createCopy(), 0, nullptr);
}

juce::ValueTree InternalPlugin::buildSessionTree (bool withSession)
{
    // A session handed over, and not yet restored or unchanged since, is this processor's session: a load in
    // progress goes on undisturbed.
    if (! withSession)
        if (const auto stored = storedFormIfUnchanged (false); stored.isValid())
            return stored.createCopy();

    // A settings pass is short and is never cut: cut, it would not run again.
    if (loadSave->isThreadRunning() && juce::Thread::getCurrentThread() != loadSave.get())
        loadSave->waitForThreadToExit (-1);

    auto tree = collectSessionTree (withSession);
    publishSessionTrees ({}, getStateTree().createCopy());
    return tree;
}

juce::ValueTree InternalPlugin::collectSessionTree (bool withSession)
{
    juce::ValueTree tree (getStateIdentifier());

    if (withSession)
        tree.appendChild (juce::ValueTree ("session"), nullptr);

    enabledParam->saveState (tree);

    for (auto* param : params)
        if (param->settingsMode == 0 || (param->settingsMode == 1 && withSession))
            param->saveState (tree);

    inputStrip.saveParams (tree.getOrCreateChildWithName ("inNode", nullptr));
    outputStrip.saveParams (tree.getOrCreateChildWithName ("outNode", nullptr));

    modulators->saveModulators (tree);

    saveStateExtras (tree);

    if (const auto meta = getMetaTree(); meta.hasProperty ("name"))
        tree.setProperty ("loaded_preset", meta.getProperty ("name"), nullptr);

    return tree;
}

void InternalPlugin::copyMetaFromState (juce::ValueTree source)
{
    const juce::ScopedTryLock lock (processorLock);
    if (! lock.isLocked() || ! source.isValid())
        return;

    // Built aside and published whole: a view may hold the present tree while this runs on a load thread.
    auto fresh = getMetaTree().createCopy();
    fresh.copyPropertiesFrom (source, nullptr);

    const auto asset = source.getChildWithName ("asset");
    if (asset.isValid())
        fresh.addChild (asset.createCopy(), 0, nullptr);

    const auto stale = fresh.getChildWithName ("state");
    if (stale.isValid())
        fresh.removeChild (stale, nullptr);
    publishMetaTree (std::move (fresh));
}

void InternalPlugin::LoadStateNode (juce::ValueTree source)
{
    if (! source.isValid())
        return;

    sessionLoadRequested();
    // A state handed over after a preset was asked for during the settings pass supersedes that preset.
    ++stateRequests;

    const auto before = getStateTree();
    const auto session = takeSessionFrom (source);

    // Only a session actually handed over stands for this processor's session until it is restored; a tree
    // without one leaves the session as it was.
    clearPendingSession ({});
    {
        const juce::ScopedLock lock (pendingState.lock);
        if (session != before)
            pendingState.session = session.createCopy();
        pendingState.target = session;
    }

    juce::WeakReference<InternalPlugin> weakThis (this);
    juce::MessageManager::callAsync (
        [weakThis]
        {
            if (auto* processor = weakThis.get())
                processor->restartStateLoad();
        });
}

juce::ValueTree InternalPlugin::takeSessionFrom (juce::ValueTree source)
{
    const auto id = getStateIdentifier();
    auto session = source.getChildWithName (id);
    if (! session.isValid() && id == juce::Identifier ("Kestro"))
        session = source.getChildWithName ("AutoFilter");

    juce::ValueTree taken;
    if (session.isValid())
    {
        taken = session;
        source.removeProperty ("state", nullptr);
    }

    if (source.hasProperty ("state"))
    {
        const auto decoded = decodeHexSession (source.getProperty ("state"));
        if (decoded.isValid())
            taken = decoded;
    }

    const auto current = taken.isValid() ? taken : getStateTree();
    auto reference = current;
    juce::ValueTree fresh;

    if (current.hasProperty ("loaded_preset"))
    {
        const auto file = findPresetFile (getName(), current.getProperty ("loaded_preset").toString());
        const auto preset = file.existsAsFile() ? PresetFile::loadPresetTree (file) : juce::ValueTree();
        if (preset.isValid())
        {
            if (preset.hasProperty ("state"))
            {
                const auto decoded = decodeHexSession (preset.getProperty ("state"));
                if (decoded.isValid())
                    reference = decoded;
            }
            else if (const auto stored = preset.getChildWithName (id); stored.isValid())
            {
                reference = stored.createCopy();
            }

            // Built aside and published whole, as in copyMetaFromState.
            fresh = getMetaTree().createCopy();
            fresh.copyPropertiesFrom (preset, nullptr);
            fresh.removeProperty ("state", nullptr);

            auto presetCopy = preset;
            fresh.addChild (presetCopy.getOrCreateChildWithName ("asset", nullptr).createCopy(), 0, nullptr);
        }
    }

    publishSessionTrees (taken, reference);
    if (fresh.isValid())
        publishMetaTree (std::move (fresh));
    return current;
}

void InternalPlugin::loadStateTree (juce::ValueTree source)
{
    loadSave->endRunningJob (6000);

    resetPresetTrees();
    copyMetaFromState (source);
    LoadStateNode (source);
}

void InternalPlugin::loadStateTreeNow (juce::ValueTree source)
{
    waitForLoadThread();
    sessionLoadRequested();

    const ScopedDirectLoad busy (*this);
    const juce::ScopedLock lock (processorLock);
    resetPresetTrees();
    copyMetaFromState (source);
    if (! source.isValid())
        return;

    // A private copy: the owner's tree, its listeners and its later loads stay out of this processor's trees.
    const auto session = takeSessionFrom (source.createCopy());
    clearPendingSession ({});
    runSessionLoad (juce::Thread::getCurrentThread(), session);
}

void InternalPlugin::resetPresetTrees()
{
    publishMetaTree (juce::ValueTree ("meta"));
    publishSessionTrees (juce::ValueTree ("state"), {});
}

juce::ValueTree InternalPlugin::getStateTree() const
{
    return TreeHandle::copy (stateHandleLock, state);
}

void InternalPlugin::publishSessionTrees (juce::ValueTree complete, juce::ValueTree reference)
{
    juce::ValueTree replacedState, replacedReference;
    const juce::SpinLock::ScopedLockType lock (stateHandleLock);
    if (complete.isValid())
    {
        replacedState = state;
        state = complete;
    }
    if (reference.isValid())
    {
        replacedReference = referenceState;
        referenceState = reference;
    }
}

void InternalPlugin::publishLoadedSession (const juce::ValueTree& handedOver, juce::ValueTree loaded)
{
    juce::ValueTree replacedReference;
    {
        const juce::SpinLock::ScopedLockType lock (stateHandleLock);
        if (state != handedOver)
            return;
        if (referenceState == handedOver)
        {
            replacedReference = referenceState;
            referenceState = loaded;
        }
        state = loaded;
    }
    // The tree handed over (still held by the caller) and the replaced reference are let go outside the lock.
}

bool InternalPlugin::hasUnsavedChanges() const
{
    juce::ValueTree session, reference;
    {
        const juce::SpinLock::ScopedLockType lock (stateHandleLock);
        session = state;
        reference = referenceState;
    }
    return ! session.isEquivalentTo (reference);
}

void InternalPlugin::runSessionLoad (juce::Thread* thread, juce::ValueTree handedOver)
{
    // Without a thread (a load run straight on a caller that is no juce::Thread) nothing asks it to stop.
    const auto stopRequested = [thread] { return thread != nullptr && thread->threadShouldExit(); };
    const juce::ScopedLock lock (processorLock);

    // 1. The job makes the processor busy, so the callback fades to the unprocessed input; the master waits
    // for the fade, at most 20 sleeps of 25 ms, and not at all while suspended.
    if (isMaster)
    {
        for (int waited = 0; ! isSuspended() && busyFadeLevelDb.load() > -100.0f;)
        {
            if (stopRequested())
                return;
            waited += 25;
            if (waited > 500)
                break;
            juce::Thread::sleep (25);
        }
    }

    // 2.
    if (handedOver.getNumChildren() == 0 || stopRequested())
        return;

    // The load fills in what the tree lacks (modulator, parameter and strip children) on a copy of its own:
    // views and the web client's thread read the published tree meanwhile. The copy is published once whole.
    auto session = handedOver.createCopy();

    // 3. The master keeps its own "Enabled".
    if (! isMaster)
        enabledParam->loadState (session);

    const bool hasSession = session.getChildWithName ("session").isValid();

    // 5. and 6.: the modulators and their links.
    if (! modulators->loadModulators (session, stopRequested))
        return;

    // 7.
    for (auto* param : params)
        if (param->settingsMode == 0 || (param->settingsMode == 1 && hasSession))
            param->loadState (session);

    // 8. The older link layout.
    modulators->restoreParamModScalars (session);

    // 9.
    if (stopRequested())
        return;
    inputStrip.loadParams (session.getOrCreateChildWithName ("inNode", nullptr));
    outputStrip.loadParams (session.getOrCreateChildWithName ("outNode", nullptr));
    loadStateExtras (session);
    publishLoadedSession (handedOver, session);
    // The parts the extras restored hold the knobs that links of this session, and of those before it, wait for;
    // those of parts still loading are made once they are there.
    retryPendingLinks();
    retryPendingLinksSoon();

    // 10.
    if (stopRequested())
        return;

    if (getPresetName() == defaultPresetName)
        setOwned (true);

    // This thread cannot wait for itself: the settings pass starts from the message thread once the job is over.
    if (isMaster && !settingsPassQueued.load() && settings.getNumProperties() == 0)
    {
        juce::WeakReference<InternalPlugin> weakThis (this);
        juce::MessageManager::callAsync (
            [weakThis]
            {
                if (auto* processor = weakThis.get())
                    processor->startSettingsPass();
            });
    }

    sendChangeMessage();
    updateHostDisplay (juce::AudioProcessor::ChangeDetails()
                           .withLatencyChanged (true)
                           .withParameterInfoChanged (true)
                           .withProgramChanged (true));
}
