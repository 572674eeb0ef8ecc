/*
 * Builds the instrument's main processor from a deck manager with one deck and a set of sample
 * players, and passes the base class's calls on to them. Audio runs through the deck manager and
 * then the limiter, both working on the host's buffer. State, settings and parameter visits go to
 * the deck manager or its deck and to each player, which is found by its index. The host sees
 * mirrors of the children's parameters, and a timer tells it of values that moved by themselves.
 * The deck has to exist before the players link to it, and it outlives them on destruction.
 */
#include "app/QuillonProcessor.h"

#include "app/ProcessServices.h"
#include "deck/QuillonEditor.h"
#include "deck/Turntable.h"
#include "deck/TurntableDebugView.h"
#include "deck/TurntableManager.h"
#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "framework/PoppedOutWindows.h"
#include "sampler/SamplePlayer.h"
#include "ui/AP_Editor.h"
#include "ui/DisplayWindow.h"
#include "ui/StyleSheet.h"
#include "web/API_Adaptor.h"

namespace
{
// Reserved up front so that copying a block's MIDI on the audio thread doesn't normally allocate;
// clearing a MidiBuffer keeps its storage.
constexpr int midiReserveBytes = 32768;

// A mirror that answers the host's meta-parameter query with its own flag.
MidiParam* addMirror (juce::OwnedArray<MidiParam>& list, const juce::String& name, MidiParam* source, bool meta)
{
    // Without a source the parameter stands alone with a plain 0 to 1 range. The list takes
    // ownership either way, so the returned pointer is only for further set-up.
    auto* mirror = source != nullptr ? new MidiParam (name, *source)
                                     : new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f));
    mirror->isMeta = meta;
    return list.add (mirror);
}
} // namespace

// Static because it runs before the base class is constructed. Both buses start enabled and
// stereo; wider layouts are left to isBusesLayoutSupported.
juce::AudioProcessor::BusesProperties QuillonProcessor::quillonBuses()
{
    return BusesProperties()
        .withInput ("Vinyl In", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Out", juce::AudioChannelSet::stereo(), true);
}

QuillonProcessor::QuillonProcessor()
    : DeckInstrument (quillonBuses())
    , deckManager (std::make_unique<TurntableManager>())
{
    isInstrumentProcessor = true;
    hookMidi.ensureSize (midiReserveBytes);

    deckManager->createTurntables (1);
    auto& deck = getDeck();

    // Raw pointers for the deck manager and the deck; ownership stays with the samplePlayers
    // array.
    juce::Array<SamplePlayer*> players;
    for (int i = 0; i < numSamplePlayers; ++i)
    {
        samplePlayers[(size_t)i] = std::make_unique<SamplePlayer>();
        auto* player = samplePlayers[(size_t)i].get();
        players.add (player);
        player->setPlayerIndex (i);
        player->setLinkedTurntable (&deck);
        player->setParentProcessor (this);
    }
    deck.setParentProcessor (this);
    deckManager->addSamplePlayers (players);

    // Mirrors are appended in a fixed order: Crossfade, Scratch, then Play 1 to Play 5. A new one
    // put between them would shift the position of those after it.
    addMirror (params, "Crossfade", &deckManager->getCrossfaderParam(), false);

    auto* scratch = addMirror (params, "Scratch", deck.params[Turntable::freqTargetParam], true);
    // The skew is symmetric about the middle, so 0.5 gives 0 and small speeds get most of the
    // travel: 0.75 gives about 0.98, and only 1.0 gives 8.
    scratch->setModeRange (ParameterValueObject::FREE, juce::NormalisableRange<float> (-8.0f, 8.0f, 0.0f, 0.33f, true));

    for (int i = 0; i < numSamplePlayers; ++i)
    {
        const auto name = "Play " + juce::String (i + 1);
        auto* play = addMirror (params, name, samplePlayers[(size_t)i]->params[0], true);
        play->setCurrentRange (0.0f, 1.0f);
        play->setParamName (name);
    }

    registerParameters();

    deck.setSamplePlayers (players);

    // Notes the values the host reads when it takes the parameters: from here on it is told of those that
    // move behind its back.
    for (auto* p : params)
        p->reportMovedValueToHost();
    hostValueReporter = std::make_unique<HostValueReporter> (*this);
}

void QuillonProcessor::HostValueReporter::timerCallback()
{
    // Runs every 50 ms, so the host may learn of a moved value about that much later than the move
    // itself.
    for (auto* p : processor.params)
        p->reportMovedValueToHost();
}

QuillonProcessor::~QuillonProcessor()
{
    stopReplies();
    // Rows dragged out of this instance's window show its deck and chains: their windows go before those do.
    if (juce::MessageManager::existsAndIsCurrentThread())
        deletePoppedOutWindowsOf (*this);
    // The reporter walks the parameters through a reference to this processor, so its timer stops
    // before anything it reads is taken apart.
    hostValueReporter.reset();
    stopSettingsChecks();
    if (isBusy())
    {
        // A load is still running: wait for it and write nothing, so an interrupted settings pass cannot
        // overwrite the user's file with defaults.
        waitForLoadThread();
    }
    else if (isMasterProcessor())
    {
        savePluginSettings();
        // Saving may still be going on after the call returns. The destructor polls until it has
        // ended, because the players and deck manager are destroyed next.
        while (isSaving())
            juce::Thread::sleep (20);
    }
    saveSettingsOnDestruction = false;

    // The players are linked to the deck, so they go before the manager that made it.
    for (auto& player : samplePlayers)
        player.reset();
    deckManager.reset();
}

//==============================================================================
bool QuillonProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (wrapperType == wrapperType_Standalone)
        return true;

    if (layouts.inputBuses.isEmpty() || layouts.outputBuses.isEmpty())
        return false;

    // Accepts two to four channels each way, independently: 2 in and 4 out passes, mono on either
    // side is refused. The standalone program returned earlier and takes any layout.
    const auto ins = layouts.getMainInputChannels();
    const auto outs = layouts.getMainOutputChannels();
    return ins >= 2 && ins <= 4 && outs >= 2 && outs <= 4;
}

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
const juce::String QuillonProcessor::getInputChannelName (int channelIndex) const
{
    switch (channelIndex)
    {
        case 0: return "Vinyl 1-L";
        case 1: return "Vinyl 1-R";
        case 2: return "Vinyl 2-L";
        case 3: return "Vinyl 2-R";
        default: return "none";
    }
}
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

void QuillonProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    // A null play head is ignored, so the last real one stays in use here and in the children.
    if (newPlayHead == nullptr || newPlayHead == getPlayHead())
        return;

    InternalPlugin::setPlayHead (newPlayHead);
    deckManager->setPlayHead (newPlayHead);
    for (auto& player : samplePlayers)
        player->setPlayHead (newPlayHead);
}

juce::AudioProcessorEditor* QuillonProcessor::createEditor()
{
    if (auto* styleSheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        styleSheet->setSeedColour (juce::Colours::seagreen.withBrightness (0.12f));

    auto* content = new QuillonEditor (*this);
    auto* frame = new AP_Editor (content, this);

    // The flag is true when running as a plug-in and false in the standalone program, so the panel
    // can offer different header controls.
    for (auto* control : content->getHeaderControls (wrapperType != wrapperType_Standalone))
        frame->addTopBarComponent (control);

    return frame;
}

//==============================================================================
void QuillonProcessor::prepareHook (double sampleRate, int blockSize)
{
    // Keeps the shared copy of the device set-up in step with what the host really uses, also when
    // no audio device was opened by the program.
    auto shared = getSharedData();
    shared->deviceSetup.sampleRate = sampleRate;
    shared->deviceSetup.bufferSize = blockSize;

    setAsMasterProcessor (true);

    deckManager->prepareToPlay (sampleRate, blockSize);
    for (auto& player : samplePlayers)
        player->prepareToPlay (sampleRate, blockSize);

    // Each preparation switches the deck on, whatever value the parameter held before.
    getDeck().getEnabledParam().setPlainValue (1.0f);

    // Both times are given in samples, 1 ms and 100 ms: at 48000 Hz the attack is 48 and the
    // release 4800.
    limiter.setAttack ((float)(sampleRate / 1000.0));
    limiter.setRelease ((float)(sampleRate * 100.0 / 1000.0));
}

void QuillonProcessor::processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The deck manager gets a copy, so the caller's MIDI buffer stays as it came. The length of -1
    // means every event from the start position on.
    hookMidi.clear();
    hookMidi.addEvents (midi, 0, -1, 0);

    // The first player stands for all of them, since this loop sets the flag on the whole group
    // together.
    if (samplePlayers[0]->armToRec != armToRec)
        for (auto& player : samplePlayers)
            player->armToRec = armToRec;

    // Before a sample rate is known the audio is left untouched, though the record arming above
    // has already been passed on.
    if (getSampleRate() <= 0.0)
        return;

    deckManager->processBlock (buffer, hookMidi);
    limiter.process (buffer);
}

ColorShiftingComponent* QuillonProcessor::createUI()
{
    return new QuillonEditor (*this);
}

juce::Component* QuillonProcessor::createDebugUI()
{
    return new TurntableDebugView (&getDeck());
}

void QuillonProcessor::loadAudioFile (const juce::String& path)
{
    for (auto& player : samplePlayers)
    {
        if (! player->hasAudio())
        {
            // The search ends here whatever becomes of the load; the file isn't offered to a
            // second player.
            player->loadAudioFile (path);
            player->makeFocused();
            return;
        }
    }

    showDisplayMessage ("No Empty Players");
}

//==============================================================================
void QuillonProcessor::loadStateExtras (juce::ValueTree session)
{
    // A ValueTree refers to shared data, so children created here appear in the caller's session.
    // In a new session this call places "quillon" ahead of the samplers.
    session.getOrCreateChildWithName ("quillon", nullptr);
    const bool owned = isPresetOwned();
    auto& deck = getDeck();

    for (int i = 0; i < numSamplePlayers; ++i)
    {
        auto& player = *samplePlayers[(size_t)i];
        auto child = session.getOrCreateChildWithName ("Sampler" + juce::String (i), nullptr);
        // Restored here, on this load's thread and from a copy, not by a load-save thread of the player's own:
        // that thread would change the player's trees (and, through a shared child, this one's) while this
        // thread and the message thread use them.
        player.waitForLoadThread();
        {
            // The lock covers only the clearing of the old audio and is released before the new
            // state is loaded.
            const juce::ScopedLock playerLock (player.getProcessorLock());
            player.clearAudio();
        }
        player.loadStateTreeNow (child);
        player.setOwned (owned);
        if (player.getLinkedTurntable() == nullptr)
            player.setLinkedTurntable (&deck);
    }

    deckManager->loadState (session);
    loadOwnChain (session.getOrCreateChildWithName ("quillon", nullptr));
}

void QuillonProcessor::saveStateExtras (juce::ValueTree session)
{
    session.getOrCreateChildWithName ("quillon", nullptr);
    const auto ownPack = meta.getProperty ("pack", "User").toString();
    const bool developer = getSharedData()->isDeveloperAccount();

    for (int i = 0; i < numSamplePlayers; ++i)
    {
        auto& player = *samplePlayers[(size_t)i];
        auto child = session.getOrCreateChildWithName ("Sampler" + juce::String (i), nullptr);

        auto playerMeta = player.getMetaTree();
        // For a developer account, players still marked "User" take over this preset's pack. With
        // a preset pack of "Funk", an unmarked player becomes "Funk", while one marked "Jazz"
        // keeps its own.
        if (developer && playerMeta.getProperty ("pack", "User").toString() == "User" && ownPack != "User")
            playerMeta.setProperty ("pack", ownPack, nullptr);

        player.addSessionToState (child);
    }

    deckManager->saveState (session);
    saveOwnChain (session.getOrCreateChildWithName ("quillon", nullptr));
}

// A false from the visitor ends the walk at once and is handed to the caller. Player paths count
// from 0, as in the saved state, so "Sampler0" belongs to the host's "Play 1".
bool QuillonProcessor::visitOwnParts (ParameterVisitor& visitor, const juce::String& path)
{
    auto& manager = *deckManager;
    if (! visitor.visitAll (ParameterVisitor::join (path, "xfader"),
                            std::initializer_list<MidiParam*> { &manager.getCrossfaderParam(), &manager.getCurveParam(),
                                                                &manager.getOffsetParam(), &manager.getCutParam (0),
                                                                &manager.getCutParam (1), &manager.getCutParam (2) }))
        return false;
    if (! getDeck().visitParameters (visitor, ParameterVisitor::join (path, "deck")))
        return false;
    for (int i = 0; i < numSamplePlayers; ++i)
        if (! samplePlayers[(size_t) i]->visitParameters (visitor, ParameterVisitor::join (path, "Sampler" + juce::String (i))))
            return false;
    return true;
}

void QuillonProcessor::loadPluginSettings()
{
    // The base goes first because the children read from the settings tree it loads. Saving runs
    // the other way round: the children write into the tree before the base stores it.
    InternalPlugin::loadPluginSettings();

    deckManager->loadSettings (settings);
    liveScratch = (bool)settings.getProperty ("liveScratch", false);

    auto& deck = getDeck();
    for (auto& player : samplePlayers)
        player->setLinkedTurntable (&deck);
    for (auto& player : samplePlayers)
        player->loadSettings (settings);

    sendChangeMessage();
}

void QuillonProcessor::savePluginSettings()
{
    deckManager->saveSettings (settings);
    settings.setProperty ("liveScratch", liveScratch, nullptr);
    for (auto& player : samplePlayers)
        player->saveSettings (settings);

    InternalPlugin::savePluginSettings();
}

void QuillonProcessor::onApiResponse (const API_Adaptor::Response& reply)
{
    // The address is compared without its query parameters, and replies from other addresses are
    // ignored here.
    if (reply.url.toString (false) != API_Adaptor::getServiceBase() + "presets/purchase/")
        return;

    for (auto& player : samplePlayers)
        player->setOwned (true);
}

void QuillonProcessor::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    InternalPlugin::valueTreePropertyChanged (tree, property);

    if (property == juce::Identifier ("owned"))
    {
        const bool owned = (bool)tree.getProperty (property, false);
        // The slots are empty until the constructor fills them and again once the destructor has
        // cleared them, hence the null check.
        for (auto& player : samplePlayers)
            if (player != nullptr)
                player->setOwned (owned);
    }
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // Comes before the constructor, which may already need the installed services. The caller owns
    // the returned processor.
    installProcessServices();
    auto* processor = new QuillonProcessor();
    processor->setAsMasterProcessor (true);
    processor->registerParameters();
    return processor;
}
