/*
 * Carries parameter changes over to the player's commands. parameterValueChanged sorts them by
 * index and either acts on the spot or leaves a flag, which serviceRequests later takes and
 * answers with the same reaction. A thread-local mark tells the player's own writes from presses,
 * so that a command which sets a parameter does not trigger itself again. The adaptor listens from
 * its construction to its destruction, so the player and its parameters must exist before it and
 * outlive it.
 */
#include "sampler/SamplePlayerMidiAdaptor.h"

#include "framework/AudioCallbackScope.h"
#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "sampler/SamplePlayer.h"

namespace
{
// The player whose own parameter writes run on this thread.
thread_local const SamplePlayer* ownChangePlayer = nullptr;
} // namespace

// Keeps the former mark so that scopes can nest, even for different players. The mark belongs to
// the thread: a press arriving on another thread meanwhile is still reacted to.
SamplePlayerMidiAdaptor::OwnChange::OwnChange (const SamplePlayer& player) noexcept : previous (ownChangePlayer)
{
    ownChangePlayer = &player;
}

SamplePlayerMidiAdaptor::OwnChange::~OwnChange() noexcept
{
    ownChangePlayer = previous;
}

SamplePlayerMidiAdaptor::SamplePlayerMidiAdaptor (SamplePlayer& owner)
    : sharedData (MySharedData::getInstance()), player (owner)
{
    for (auto* param : player.getParameters())
        param->addListener (this);
}

SamplePlayerMidiAdaptor::~SamplePlayerMidiAdaptor()
{
    // The parameters hold plain pointers to their listeners, so none may be left behind.
    for (auto* param : player.getParameters())
        param->removeListener (this);
}

void SamplePlayerMidiAdaptor::parameterValueChanged (int index, float v)
{
    // Only this player's mark counts; a write to another player inside the scope still reaches
    // that player's adaptor.
    if (ownChangePlayer == &player)
        return;
    const auto now = onMessageThreadProper();
    // Asks for a message-thread reaction: at once on the message thread, else through the player's timer.
    const auto ask = [now] (std::atomic<bool>& request, auto&& reaction)
    {
        if (now)
            reaction();
        else
            request.store (true);
    };

    switch (index)
    {
        // Record has three meanings. During a live recording any change arms its stop, with a clip
        // loaded it switches stacking, and on an empty player a value other than 0 starts a
        // recording.
        case SamplePlayer::recordParam:
            if (player.isLiveRecording())
                player.armRecordStop();
            else if (player.isReady())
            {
                {
                    // Without the mark this write would come back through the stackParam case and
                    // call setStacking a second time.
                    const OwnChange own (player);
                    player.getParam (SamplePlayer::stackParam).setNormalisedValue (v, true, 0.0);
                }
                player.setStacking (v != 0.0f, true);
            }
            else if (v != 0.0f)
                player.startLiveRecording();
            break;

        case SamplePlayer::stopParam:
            // scheduleStop raises the negative offset to 0, so the stop falls at the start of the
            // block that takes it.
            player.scheduleStop (-1.0f);
            break;

        case SamplePlayer::stackParam:
            player.setStacking (v != 0.0f, false);
            break;

        case SamplePlayer::clearParam:
            // The fall back to 0, which clearNow writes itself, asks for nothing.
            if (v > 0.0f)
                ask (clearRequest, [this] { clearNow(); });
            break;

        case SamplePlayer::tempoParam:
        case SamplePlayer::pitchParam:
        case SamplePlayer::speedParam:
            ask (playModeRequest, [this] { player.updatePlayMode(); });
            break;

        case SamplePlayer::measureLengthParam:
            if (v != 0.0f)
                ask (measureRequest, [this] { measureChangedNow(); });
            break;

        case SamplePlayer::resyncParam:
            if (v > 0.0f)
                ask (resyncRequest, [this] { player.syncToTempo(); });
            else
                ask (playModeRequest, [this] { player.updatePlayMode(); });
            break;

        case SamplePlayer::syncLockParam:
            ask (syncLockRequest, [this] { syncLockChangedNow(); });
            break;

        default:
            // Only a full press counts. For cue 3 the bit is 8, and repeated presses before the
            // timer runs merge into it.
            if (index >= SamplePlayer::firstClearCueParam && index < SamplePlayer::firstClearCueParam + CueControl::numCues
                && v == 1.0f)
            {
                // A cue's change message is posted: off the message thread the timer empties it.
                const auto cue = index - SamplePlayer::firstClearCueParam;
                if (now)
                    player.setCue (cue, -1.0f);
                else
                    clearedCues.fetch_or (1 << cue);
            }
            break;
    }
}

// Puts the button back first, even if the clear is then refused.
void SamplePlayerMidiAdaptor::clearNow()
{
    {
        const OwnChange own (player);
        player.getParam (SamplePlayer::clearParam).setPlainValue (0.0f);
    }
    // A session load clears and restores the player under its lock on the owner's load thread.
    const juce::ScopedTryLock lock (player.getProcessorLock());
    // The lock is only tried, so the message thread never waits for a load. A clear that meets a
    // held lock or a busy player is dropped, not repeated.
    if (lock.isLocked() && !player.isBusy())
        player.clearAudio();
}

void SamplePlayerMidiAdaptor::measureChangedNow()
{
    // Reads the parameter afresh, so after several changes the latest value is used.
    if (player.isReady() && !player.isLiveRecording())
        player.setMeasureLength (player.getParam (SamplePlayer::measureLengthParam).getPlainValue());
}

void SamplePlayerMidiAdaptor::syncLockChangedNow()
{
    // Switching the lock off changes nothing here, and neither does switching it on for a short
    // clip outside loop mode.
    if (player.getParam (SamplePlayer::syncLockParam).getPlainValue() != 0.0f
        && (player.getPlayMode() == 0 || player.isLongClip()))
    {
        player.syncToTempo();
        player.resetTempoParamModes();
    }
}

// Each exchange empties its flag before the reaction runs, so a request made meanwhile waits for
// the next call instead of being lost.
void SamplePlayerMidiAdaptor::serviceRequests()
{
    if (const auto cues = clearedCues.exchange (0); cues != 0)
        for (int i = 0; i < CueControl::numCues; ++i)
            if ((cues & (1 << i)) != 0)
                player.setCue (i, -1.0f);
    // Served before the measure length, which measureChangedNow then skips if the player has been
    // emptied.
    if (clearRequest.exchange (false))
        clearNow();
    if (measureRequest.exchange (false))
        measureChangedNow();
    if (resyncRequest.exchange (false))
        player.syncToTempo();
    if (syncLockRequest.exchange (false))
        syncLockChangedNow();
    // Comes last, so the play mode is worked out after the other reactions. A Resync press and
    // release between two calls are thus served in that order.
    if (playModeRequest.exchange (false))
        player.updatePlayMode();
}
