/*
 * Creates, shares and tears down the one object a process keeps its settings, user record, plug-in
 * list and audio device set-up in. The getInstance cache holds it weakly, so it lives as long as
 * its holders; the constructor loads from disk and the destructor writes back. Settings sections
 * pass through one lock: lookAtSettingsSection finds or reads a section, keptSettingsSection turns
 * it into the shared node, and callers outside get copies. Changes to the user record go to the
 * message thread, run with the listener's save held off, and then save once. User data reaches the
 * disk only after initAudioDevice has raised settingsReady.
 */
#include "framework/MySharedData.h"

#include "framework/BuiltInEffects.h"
#include "framework/CommonConstants.h"
#include "framework/CrashLogHandler.h"
#include "framework/InternalPlugin.h"
#include "framework/PlainFileName.h"
#include "framework/ProgramViews.h"
#include "framework/SafeValueTreeReader.h"
#include "framework/SettingsMerge.h"
#include "framework/SharedStateServices.h"
#include "framework/StartupCleanup.h"
#include "framework/UserRecord.h"
#include "framework/ValueTreeFile.h"
#include "framework/ModulationSource.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
struct InstanceCache
{
    juce::SpinLock lock;
    // Weak, so the cache never keeps the object alive; once the last holder lets go, lock() gives
    // null and getInstance builds a new one.
    std::weak_ptr<MySharedData> instance;
};

InstanceCache& getCache()
{
    static InstanceCache cache;
    return cache;
}

juce::File getSectionFile (const juce::String& sectionName)
{
    // The name goes into the path unchecked, so callers must pass it through isPlainFileName
    // first, as lookAtSettingsSection and saveSettingsSection do.
    return settingsFolder().getChildFile (sectionName + ".settings");
}

juce::File getUserFile()
{
    return settingsFolder().getChildFile ("user");
}

juce::Array<juce::PluginDescription> knownTypesWhere (const juce::KnownPluginList& list, bool instruments)
{
    juce::Array<juce::PluginDescription> found;
    for (const auto& type : list.getTypes())
    {
        if (type.isInstrument != instruments)
            continue;

        // The first of several duplicates wins, which keeps the list's order. Each candidate is
        // compared with all those kept so far.
        const auto isDuplicate =
            std::any_of (found.begin(), found.end(), [&type] (const auto& kept) { return kept.isDuplicateOf (type); });

        if (!isDuplicate)
            found.add (type);
    }
    return found;
}
} // namespace

//==============================================================================
MySharedData::MySharedData() : userData (getProcessUserRecord())
{
    // 1. Trees and members take their defaults above. Nothing here may call getInstance: its lock is held.
    // 2. The process look-and-feel, working folder, device set-up defaults and commands.
    deviceSetup.sampleRate = 44100.0;
    deviceSetup.bufferSize = 512;
    // Made inside auval too, because getCommandManager dereferences it without a check; only the
    // registration below is left out there.
    commandManager = std::make_unique<juce::ApplicationCommandManager>();

    if (!isRunningInsideAuval())
    {
        ensureStyleSheet();
        directory = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
        commandManager->registerAllCommandsForTarget (this);
        commandManager->setFirstCommandTarget (this);
    }

    // 3. The library.
    if (auto* services = SharedStateServices::get())
    {
        // The index is owned here, while the manager is a plain pointer handed over with it.
        // Without services both stay null.
        auto made = services->createLibrary();
        library = std::move (made.index);
        libraryManager = made.manager;
    }

    // 4. The recent-MIDI ring holds its placeholders from construction; the known plug-ins.
    setUpKnownPlugins();

    // 5. The crash log.
    installCrashLogHandler (userDataFolder().getChildFile ("crashLog"));

    // 6. The user record.
    userData.addListener (this);
    // Must follow the desktop default above, because a stored "directory" that still exists
    // replaces it.
    loadUserData();

    // 7. Downloads left from the last run.
    StartupCleanup::unpackArchivesIn (userDataFolder());
    StartupCleanup::deleteFilesIn (updatesFolder());

    // 8, 9. Images.
    drawFadeTemplate();
    makeGrainTexture();
}

MySharedData::~MySharedData()
{
    cancelPendingUpdate();

    // The listeners come off before anything is saved or released, so no callback reaches an
    // object that is partly torn down.
    knownPlugins.removeChangeListener (this);
    if (deviceManager != nullptr)
        deviceManager->removeChangeListener (this);
    userData.removeListener (this);
    // Writes nothing if settingsReady was never raised, so an object that never opened an audio
    // device leaves the user file as it was.
    saveUserData();

    // Handles to the kept sections are gathered under the lock and the files written after it is
    // released; saveSettingsSection takes the lock again just for its copy.
    juce::Array<juce::ValueTree> sections;
    {
        const juce::ScopedLock lock (settingsLock);
        for (const auto& section : allSettings)
            sections.add (section);
    }
    for (const auto& section : sections)
        saveSettingsSection (section.getType().toString(), section);

    // Plain pointers are cleared before the owners they came with: the manager before the library,
    // and the player before its source.
    libraryManager = nullptr;
    library.reset();
    commandManager.reset();
    deviceManager.reset();
    previewPlayer = nullptr;
    previewSource.reset();
}

std::shared_ptr<MySharedData> MySharedData::getInstance()
{
    auto& cache = getCache();
    const juce::SpinLock::ScopedLockType lock (cache.lock);

    if (auto existing = cache.instance.lock())
        return existing;

    // Built with the lock held, so threads that ask at the same moment get the same object; the
    // others spin until the constructor returns.
    auto created = std::make_shared<MySharedData>();
    cache.instance = created;
    return created;
}

std::shared_ptr<MySharedData> MySharedData::getInstanceIfAlive()
{
    auto& cache = getCache();
    const juce::SpinLock::ScopedLockType lock (cache.lock);
    return cache.instance.lock();
}

bool MySharedData::isRunningInsideAuval()
{
    const auto name = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFileNameWithoutExtension();
    return name.containsIgnoreCase ("auval") || name.containsIgnoreCase ("auvaltool");
}

juce::String MySharedData::getProgramSectionName()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        return app->getApplicationName();

    return "Quillon";
}

//==============================================================================
void MySharedData::registerProcessor (InternalPlugin* processor)
{
    if (processor == nullptr || isRunningInsideAuval())
        return;

    processors.addIfNotAlreadyThere (processor);
}

void MySharedData::unregisterProcessor (InternalPlugin* processor)
{
    processors.removeAllInstancesOf (processor);
}

void MySharedData::setFocusedProcessor (InternalPlugin* processor)
{
    // Null clears the focus. The reference is weak, so a deleted processor reads back as null.
    focusedProcessor = processor;

    // The pointers are copied so that the callbacks run without the registry's lock, and one that
    // registers or unregisters a processor does not disturb the loop.
    juce::Array<InternalPlugin*> registered;
    {
        const juce::ScopedLock lock (processors.getLock());
        registered.addArray (processors);
    }

    for (auto* p : registered)
        p->focusedProcessorChanged();
}

InternalPlugin* MySharedData::getFocusedProcessor() const
{
    return focusedProcessor.get();
}

void MySharedData::setSelectedMod (ModulationSource* modulator)
{
    // A deleted modulator already reads as null here, so passing null after the deletion sends no
    // change message.
    if (selectedModulator.get() == modulator)
        return;

    selectedModulator = modulator;
    sendChangeMessage();
}

ModulationSource* MySharedData::getSelectedMod() const
{
    return selectedModulator.get();
}

void MySharedData::ensureStyleSheet()
{
    if (isRunningInsideAuval())
        return;

    // A look-and-feel full of drawable components must not be built, or swapped in, while the message thread
    // paints.
    if (!juce::MessageManager::existsAndIsCurrentThread())
    {
        // Posts a static function, so nothing refers to this object if it is gone by the time the
        // message runs. Asking without creating matters as well: creating the manager here would
        // make this thread the message thread.
        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            juce::MessageManager::callAsync (installStyleSheet);
        return;
    }

    installStyleSheet();
}

void MySharedData::installStyleSheet()
{
    if (auto* views = ProgramViews::get())
        views->installLookAndFeel();
}

//==============================================================================
juce::ValueTree MySharedData::keptSettingsSection (const juce::String& sectionName)
{
    if (sectionName.isEmpty())
        return {};

    // The lock is re-entrant, so taking it again under a caller that already holds it is harmless.
    const juce::ScopedLock lock (settingsLock);

    auto section = readSettingsSection (sectionName);
    // No parent means that readSettingsSection returned a detached copy, not a kept node. Adding
    // it to allSettings makes it the shared node and also puts it among the sections the
    // destructor writes.
    if (!section.getParent().isValid())
    {
        allSettings.appendChild (section, nullptr);
        readSections.erase (sectionName); // the kept section answers every later read
    }
    return section;
}

juce::ValueTree MySharedData::getSettings (const juce::String& sectionName)
{
    return copySettings (sectionName);
}

juce::ValueTree MySharedData::copySettings (const juce::String& sectionName)
{
    if (sectionName.isEmpty())
        return {};

    const juce::ScopedLock lock (settingsLock);
    // The copy is made before the lock is released; copying later could catch another thread
    // halfway through a change.
    return keptSettingsSection (sectionName).createCopy();
}

juce::ValueTree MySharedData::mergeIntoSettings (const juce::String& sectionName, const juce::ValueTree& base,
                                                 const juce::ValueTree& edited)
{
    if (sectionName.isEmpty())
        return {};

    const juce::ScopedLock lock (settingsLock);
    auto section = keptSettingsSection (sectionName);
    mergeSettingsChanges (section, base, edited);
    return section.createCopy();
}

void MySharedData::changeSettings (const juce::String& sectionName,
                                   const std::function<void (juce::ValueTree&)>& change)
{
    if (sectionName.isEmpty())
        return;

    const juce::ScopedLock lock (settingsLock);
    auto section = keptSettingsSection (sectionName);
    // Runs with the lock held, so it should be brief. It must edit the tree it is given: assigning
    // another tree to the reference only redirects this local handle and leaves the section
    // unchanged. The change stays in memory until the section is saved.
    change (section);
}

juce::ValueTree MySharedData::readSettingsSection (const juce::String& sectionName)
{
    auto section = lookAtSettingsSection (sectionName);
    // A tree without a parent is the one held in readSections, so it is copied; otherwise a
    // caller's edits would show up in later reads of an unchanged file.
    return section.getParent().isValid() ? section : section.createCopy();
}

juce::var MySharedData::readSettingsProperty (const juce::String& sectionName, const juce::Identifier& key)
{
    const juce::ScopedLock lock (settingsLock);
    // The lock is held across both the lookup and the read of the value. A missing key, or an
    // empty section name, gives a void var.
    return lookAtSettingsSection (sectionName)[key];
}

juce::ValueTree MySharedData::lookAtSettingsSection (const juce::String& sectionName)
{
    if (sectionName.isEmpty())
        return {};

    {
        const juce::ScopedLock lock (settingsLock);
        // A kept section wins over its file, so once a section is kept, later edits to the file on
        // disk are not seen.
        if (auto existing = allSettings.getChildWithName (sectionName); existing.isValid())
            return existing;
    }

    juce::ValueTree section (sectionName);
    if (!isPlainFileName (sectionName))
        return section;

    const auto file = getSectionFile (sectionName);
    // Time and size are taken before the file is read. If the file changes during the read, the
    // stored pair is already out of date and the next look reads it again.
    const auto modified = file.getLastModificationTime();
    const auto size = file.getSize();
    {
        const juce::ScopedLock lock (settingsLock);
        // Both values must match. If a file was read at 120 bytes and now has 128, it is read
        // again even when its time is the same. A missing file matches too while it stays missing,
        // so its empty section is also reused.
        if (const auto read = readSections.find (sectionName);
            read != readSections.end() && read->second.modified == modified && read->second.size == size)
            return read->second.tree;
    }

    // Only the contents are taken over, so the node keeps the section's name as its type whatever
    // the file's root is called. An unreadable file leaves the section empty.
    if (auto stored = SafeValueTreeReader::readFromFile (file); stored.isValid())
        section.copyPropertiesAndChildrenFrom (stored, nullptr);

    const juce::ScopedLock lock (settingsLock);
    readSections[sectionName] = { section, modified, size };
    return section;
}

bool MySharedData::saveSettingsSection (const juce::String& sectionName, const juce::ValueTree& section)
{
    if (!isPlainFileName (sectionName) || !section.isValid())
        return false;

    // The copy is taken under the lock so that the slow file write can happen outside it.
    juce::ValueTree copy;
    {
        const juce::ScopedLock lock (settingsLock);
        copy = section.createCopy();
    }
    return writeValueTreeFile (getSectionFile (sectionName), copy);
}

//==============================================================================
void MySharedData::loadUserData()
{
    const auto file = getUserFile();
    if (!file.exists())
        settingsFolder().createDirectory();

    // Emptying and refilling the record fires this object's own listener, which must not save a
    // half-filled record. The old flag value comes back when the scope ends.
    const juce::ScopedValueSetter<bool> quiet (suppressUserSave, true);

    // The record is the process-wide node: it is filled, never replaced, so listeners on any handle stay.
    userData.removeAllProperties (nullptr);
    userData.removeAllChildren (nullptr);

    if (auto stored = SafeValueTreeReader::readFromFile (file); stored.isValid())
        userData.copyPropertiesAndChildrenFrom (stored, nullptr);

    const auto storedDirectory = userData["directory"].toString();
    // The path is tested for being absolute before a File is made from it, as juce::File expects a
    // full path. If either test fails, the folder set earlier stays.
    if (juce::File::isAbsolutePath (storedDirectory) && juce::File (storedDirectory).exists())
        directory = juce::File (storedDirectory);
}

void MySharedData::saveUserData()
{
    // Until the device has been opened, a save is dropped, not postponed.
    if (!settingsReady)
        return;

    {
        // Setting the property calls valueTreePropertyChanged, which would otherwise start a
        // second save inside this one.
        const juce::ScopedValueSetter<bool> quiet (suppressUserSave, true);
        userData.setProperty ("directory", directory.getFullPathName(), nullptr);
    }

    writeValueTreeFile (getUserFile(), userData);
}

// Runs the change at once and returns true on the message thread or when there is no message
// manager; otherwise posts it and returns false. A caller must not count on the change being done
// when it returns.
bool MySharedData::runOnMessageThread (std::function<void (MySharedData&)> change)
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
    {
        change (*this);
        return true;
    }

    // The weak pointer means a waiting message does not prolong the object's life: if the object
    // goes first, the change is dropped.
    juce::MessageManager::callAsync (
        [weak = weak_from_this(), change = std::move (change)]
        {
            if (auto self = weak.lock())
                change (*self);
        });
    return false;
}

void MySharedData::setUserData (const juce::ValueTree& reply)
{
    // The copy is made on the calling thread, because a ValueTree is a handle to a shared node and
    // the caller could change it before the message runs.
    runOnMessageThread ([copy = reply.createCopy()] (MySharedData& self) { self.applyUserData (copy); });
}

void MySharedData::applyUserData (const juce::ValueTree& reply)
{
    if (!reply.isValid())
        return;

    {
        const juce::ScopedValueSetter<bool> quiet (suppressUserSave, true);

        // Only properties named in the reply are overwritten. A record with id 7 and balance 10
        // that receives just balance 25 ends up with id 7 and balance 25.
        for (int i = 0; i < reply.getNumProperties(); ++i)
        {
            const auto name = reply.getPropertyName (i);
            userData.setProperty (name, reply[name], nullptr);
        }

        // A reply with children is the whole record: its children replace the old ones.
        if (reply.getNumChildren() > 0)
        {
            userData.removeAllChildren (nullptr);
            // A node has one parent at most, so the children are copied; appending the originals
            // would take them out of the reply during the loop.
            for (const auto& child : reply)
                userData.appendChild (child.createCopy(), nullptr);
        }
    }

    saveUserData();
}

void MySharedData::logout()
{
    runOnMessageThread ([] (MySharedData& self) { self.applyLogout(); });
}

void MySharedData::applyLogout()
{
    {
        const juce::ScopedValueSetter<bool> quiet (suppressUserSave, true);
        userData.removeAllProperties (nullptr);
        userData.removeAllChildren (nullptr);
    }

    // The save puts "directory" back into the emptied record, so the working folder outlasts a
    // logout.
    saveUserData();
}

void MySharedData::setBalance (int balance)
{
    runOnMessageThread ([balance] (MySharedData& self) { self.applyBalance (balance); });
}

void MySharedData::applyBalance (int balance)
{
    {
        const juce::ScopedValueSetter<bool> quiet (suppressUserSave, true);
        userData.setProperty ("balance", balance, nullptr);
    }

    saveUserData();
}

int MySharedData::getUserId() const
{
    return userData.hasProperty ("id") ? (int)userData["id"] : -1;
}

juce::String MySharedData::getUserEmail() const
{
    return userData.hasProperty ("email") ? userData["email"].toString() : getPlaceholderEmail();
}

juce::String MySharedData::getUserName() const
{
    // A "name" that is present but empty still wins over "user_name".
    if (userData.hasProperty ("name"))
        return userData["name"].toString();

    if (userData.hasProperty ("user_name"))
        return userData["user_name"].toString();

    return {};
}

bool MySharedData::isDeveloperAccount()
{
    // Without a stored e-mail this is the placeholder address, which matches only if it has been
    // listed itself.
    const auto email = getUserEmail().trim();
    if (email.isEmpty())
        return false;

    // Entries are split at commas and trimmed, so "one, two," gives "one", "two" and an empty
    // entry, which the test below skips.
    auto accounts =
        juce::StringArray::fromTokens (readSettingsProperty (getProgramSectionName(), "developerAccounts").toString(), ",", "");
    accounts.trim();

    return std::any_of (accounts.begin(), accounts.end(),
                        [&email] (const juce::String& account)
                        { return account.isNotEmpty() && account.equalsIgnoreCase (email); });
}

juce::String MySharedData::getProductsPage()
{
    return readSettingsProperty (getProgramSectionName(), "productsPage").toString().trim();
}

void MySharedData::setDeveloperAccounts (const juce::StringArray& emails)
{
    // Joined with the same comma that isDeveloperAccount splits at, so an entry must not contain
    // one. Capturing by reference works because changeSettings runs the lambda before it returns.
    changeSettings (getProgramSectionName(), [&emails] (juce::ValueTree& section)
                    { section.setProperty ("developerAccounts", emails.joinIntoString (","), nullptr); });
}

// Saves after a property is changed through a handle from getUserData. Adding or removing children
// has no override here, so that alone does not save.
void MySharedData::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    // Only the record's own tree and the trees inside it reach this listener.
    if (!suppressUserSave)
        saveUserData();
}

//==============================================================================
float MySharedData::getCurrentSampleRate() const
{
    const auto rate = sampleRate.load();
    // Zero means no rate has been set yet; the device set-up then answers, which starts at 44100.
    return rate > 0.0f ? rate : (float)deviceSetup.sampleRate;
}

namespace
{
// Gives the length of a bar in samples, beats x 60 x rate / tempo: four beats at 120 BPM and 48000
// Hz make 60 x 4 x 48000 / 120 = 96000. Without a usable rate, a position or a time signature it
// returns 44100.
int samplesPerBarAt (const juce::AudioPlayHead& head, double rate, double minTempo, double maxTempo)
{
    // Written as a negation so that a NaN rate is turned away as well as zero and negative ones.
    if (!(rate > 0.0))
        return 44100;

    const auto position = head.getPosition();
    if (!position.hasValue())
        return 44100;

    double tempo = 120.0;
    // A missing, non-finite or non-positive tempo leaves 120 in place; only a usable one is
    // limited to the caller's range.
    if (const auto bpm = position->getBpm(); bpm.hasValue() && std::isfinite (*bpm) && *bpm > 0.0)
        tempo = juce::jlimit (minTempo, maxTempo, *bpm);

    const auto signature = position->getTimeSignature();
    if (!signature.hasValue())
        return 44100;

    // Only the numerator counts, so 6/8 is taken as six beats of the tempo. A numerator of 1
    // becomes 2, and 32 becomes 20.
    const auto beats = juce::jlimit (2, 20, signature->numerator);
    const auto samples = 60.0 * beats * rate / tempo;
    // Converting a double too large for int is undefined, so it is capped first. Four beats at
    // 48000 Hz and 0.001 BPM would be about 11.5 thousand million samples and give the largest
    // int; an infinite result does too.
    return samples < (double)std::numeric_limits<int>::max() ? (int)samples : std::numeric_limits<int>::max();
}
} // namespace

int MySharedData::getSamplesPerBar() const
{
    // These limits let every positive finite tempo of normal size through, so here only the cap on
    // the result holds back a very slow one.
    return samplesPerBarAt (playHead, deviceSetup.sampleRate, std::numeric_limits<double>::min(),
                            std::numeric_limits<double>::max());
}

int MySharedData::getSamplesPerBar (double sampleRate) const
{
    // The parameter hides the member of the same name. At 44100 Hz the result runs from 5297 (2
    // beats at 999 BPM) to 2646000 (20 beats at 20 BPM).
    return samplesPerBarAt (playHead, sampleRate, 20.0, 999.0);
}

//==============================================================================
void MySharedData::makePreviewPlayer()
{
    // Call with previewPlayerLock held, as both getters do, or two threads could each make a
    // player. Without services nothing is stored, and the next call tries again.
    if (previewSource != nullptr)
        return;
    if (auto* services = SharedStateServices::get())
    {
        auto made = services->createPreviewPlayer();
        previewSource = std::move (made.source);
        previewPlayer = made.player;
    }
}

AudioPlayer* MySharedData::getAudioPlayer()
{
    const juce::SpinLock::ScopedLockType lock (previewPlayerLock);
    makePreviewPlayer();
    return previewPlayer;
}

juce::AudioSource* MySharedData::getPreviewSource()
{
    const juce::SpinLock::ScopedLockType lock (previewPlayerLock);
    makePreviewPlayer();
    return previewSource.get();
}

//==============================================================================
juce::File MySharedData::getKnownPluginsFile()
{
    return userDataFolder().getChildFile ("plugins.xml");
}

void MySharedData::setUpKnownPlugins()
{
    knownPlugins.addChangeListener (this);
    formatManager.addFormat (new juce::VST3PluginFormat());
#if JUCE_PLUGINHOST_VST
    formatManager.addFormat (new juce::VSTPluginFormat());
#endif
    if (auto* services = SharedStateServices::get())
        knownPlugins.setCustomScanner (services->createPluginScanner());

    userDataFolder().createDirectory();
    // A missing or unparsable file, or one with another root tag, leaves the list as it is.
    if (auto xml = juce::parseXML (getKnownPluginsFile()); xml != nullptr && xml->hasTagName ("KNOWNPLUGINS"))
        knownPlugins.recreateFromXml (*xml);

    // Comes after the restore, because recreateFromXml clears the list before filling it.
    addBuiltInEffects();
}

void MySharedData::addBuiltInEffects()
{
    for (const auto& description : makeBuiltInEffectDescriptions())
        knownPlugins.addType (description);
}

// Returns nothing despite its name: it resets the list to the built-in effects, dropping every
// scanned plug-in. The list's change message then leads to the file being rewritten.
void MySharedData::getBuiltInEffectList()
{
    knownPlugins.clear();
    addBuiltInEffects();
}

juce::Array<juce::PluginDescription> MySharedData::findPluginDescription() const
{
    return knownTypesWhere (knownPlugins, false);
}

juce::Array<juce::PluginDescription> MySharedData::findPluginDescriptionById() const
{
    return knownTypesWhere (knownPlugins, true);
}

void MySharedData::writeKnownPluginsFile()
{
    if (auto xml = knownPlugins.createXml())
    {
        userDataFolder().createDirectory();
        xml->writeTo (getKnownPluginsFile());
    }
}

//==============================================================================
juce::AudioDeviceManager* MySharedData::getAudioDeviceManager()
{
    // Made on first request, so a process that never asks has no device manager, and
    // changeListenerCallback checks for that.
    if (deviceManager == nullptr)
    {
        deviceManager = std::make_unique<juce::AudioDeviceManager>();
        deviceManager->addChangeListener (this);
    }
    return deviceManager.get();
}

bool MySharedData::initAudioDevice (int numInputs, int numOutputs)
{
    auto* manager = getAudioDeviceManager();

    // A negative count means "as now": the open device's active channels, or 1 input and 2 outputs
    // when none is open. A call with -1 and 2 and no device asks for 1 and 2.
    if (numInputs < 0 || numOutputs < 0)
    {
        auto* device = manager->getCurrentAudioDevice();
        if (numInputs < 0)
            numInputs = device != nullptr ? device->getActiveInputChannels().countNumberOfSetBits() : 1;
        if (numOutputs < 0)
            numOutputs = device != nullptr ? device->getActiveOutputChannels().countNumberOfSetBits() : 2;
    }

    const auto sectionName = getDeviceStateSectionName();
    if (sectionName.isNotEmpty())
    {
        const auto section = copySettings (sectionName);
        if (section.hasProperty ("audioDevice"))
            if (auto state = juce::parseXML (section["audioDevice"].toString()))
                manager->initialise (numInputs, numOutputs, state.get(), true);
    }

    auto restored = true;
    // Tests whether a device is open now, not whether a state was found. With no saved state, a
    // device already open on entry is kept and the result is true.
    if (manager->getCurrentAudioDevice() == nullptr)
    {
        manager->initialise (numInputs, numOutputs, nullptr, true);
        restored = false;
    }

    // Read directly, because the manager's change message arrives only later.
    deviceSetup = manager->getAudioDeviceSetup();
    settingsReady = true;
    return restored;
}

void MySharedData::handleDeviceChange()
{
    const auto setup = deviceManager->getAudioDeviceSetup();
    // With no usable rate, such as when no device is open, the last good set-up stays and nothing
    // is saved.
    if (!(setup.sampleRate > 0.0))
        return;

    deviceSetup = setup;
    midiInputs = juce::MidiInput::getAvailableDevices();
    midiOutputs = juce::MidiOutput::getAvailableDevices();

    const auto sectionName = getDeviceStateSectionName();
    // JUCE gives no state while the user has not chosen a set-up, so a device opened by default
    // does not overwrite the saved one.
    if (auto state = deviceManager->createStateXml(); state != nullptr && sectionName.isNotEmpty())
    {
        changeSettings (sectionName, [&state] (juce::ValueTree& section)
                        { section.setProperty ("audioDevice", state->toString(), nullptr); });
        // Before settingsReady is raised, the state is changed in memory only.
        if (settingsReady)
            saveSettingsSection (sectionName, getSettings (sectionName));
    }

    // The lock keeps the player from being created during the check. A source that exists must
    // learn the new block size and rate; one not made yet is not created for this.
    const juce::SpinLock::ScopedLockType lock (previewPlayerLock);
    if (previewSource != nullptr)
        previewSource->prepareToPlay (setup.bufferSize, setup.sampleRate);
}

void MySharedData::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &knownPlugins)
        writeKnownPluginsFile();
    else if (deviceManager != nullptr && source == deviceManager.get())
        handleDeviceChange();
}

//==============================================================================
juce::Array<juce::MidiMessage> MySharedData::getRecentMidi() const
{
    // One snapshot serves the whole loop, so messages arriving meanwhile cannot shift the order.
    const auto snapshot = recentMidi.read();

    juce::Array<juce::MidiMessage> newestFirst;
    newestFirst.ensureStorageAllocated (recentMidiSize);
    // Index 0 is the newest, and the first slot that never received a message ends the loop: after
    // three messages the result holds three.
    for (int k = 0; k < recentMidiSize && snapshot.wasReceived (k); ++k)
        newestFirst.add (snapshot.newest (k));

    return newestFirst;
}

//==============================================================================
void MySharedData::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    commands.add (managePluginsCommand, downloadPluginsCommand);
}

void MySharedData::getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    if (commandID == managePluginsCommand)
        result.setInfo ("Manage Plugins", "Manage the plugin list", "General", 0);
    else if (commandID == downloadPluginsCommand)
        result.setInfo ("Download Plugins", "", "General", 0);
}

bool MySharedData::perform (const InvocationInfo& info)
{
    if (info.commandID == managePluginsCommand)
    {
        // Passes a shared pointer on, so whoever keeps it keeps this object alive too.
        if (auto self = weak_from_this().lock())
            if (auto* services = SharedStateServices::get())
                services->openPluginListWindow (std::move (self));
        return true;
    }

    if (info.commandID == downloadPluginsCommand)
    {
        // The products page is a setting of the program's section; without one the command does nothing. It
        // opens through the browser launcher, never through a shell.
        const auto page = getProductsPage();
        if (page.isNotEmpty())
            if (auto* services = SharedStateServices::get())
                services->openInBrowser (page);
        return true;
    }

    // False marks the command as not handled; as getNextCommandTarget returns null, this object
    // passes it to no further target.
    return false;
}

//==============================================================================
void MySharedData::drawFadeTemplate()
{
    fadeTemplate = makeFadeTemplate();
}

juce::Image MySharedData::makeFadeTemplate()
{
    juce::Image mask (juce::Image::SingleChannel, 128, 128, true);
    juce::Graphics g (mask);

    // Draws ten nested rounded squares, each 1.5 pixels further in and more opaque. The first
    // covers all 128 pixels at opacity 0.01; the last starts at 13.5, is 101 wide and fully
    // opaque. Twice the inset plus the size is always 128, which keeps them centred.
    for (int i = 0; i < 10; ++i)
    {
        const auto opacity = (float)(i + 1) / 10.0f;
        g.setColour (juce::Colours::white.withAlpha (opacity * opacity));
        const auto inset = 1.5f * (float)i;
        const auto size = 128.0f - 3.0f * (float)i;
        g.fillRoundedRectangle (inset, inset, size, size, 24.0f - (float)i);
    }
    return mask;
}

void MySharedData::makeGrainTexture()
{
    // Left uncleared because the loops below write every pixel; nextInt (256) gives 0 to 255,
    // which fits the single byte of each.
    grainTexture = juce::Image (juce::Image::SingleChannel, 256, 256, false);
    juce::Random random;
    const juce::Image::BitmapData pixels (grainTexture, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            *pixels.getPixelPointer (x, y) = (juce::uint8)random.nextInt (256);
}
