#pragma once

#include "framework/CustomPlayHead.h"
#include "framework/RecentMidiRing.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>

class InternalPlugin;
class ModulationSource;
class MidiParam;
class ContentLibrary;
class LibraryManager;
class AudioPlayer;

// The one object that every processor, editor and service of a process shares: the settings sections and their
// files, the signed-in user's record, the registry of live processors with the focused one, the selected
// modulator, the shared play head and device set-up, the known plug-ins with the built-in effects, the
// standalone program's audio device and its saved state, the recent-MIDI ring, the library manager, the preview
// player and the crash log.
//
// It lives while any holder keeps the shared pointer from getInstance, and is built anew, reading its files
// again, for the next caller after the last one let go. Its destructor writes the user record and every
// settings section.
class MySharedData : public juce::ChangeListener,
                     public juce::ApplicationCommandTarget,
                     public juce::ValueTree::Listener,
                     public juce::ChangeBroadcaster,
                     public juce::AsyncUpdater,
                     public std::enable_shared_from_this<MySharedData>
{
public:
    static constexpr int recentMidiSize = RecentMidiRing::size;

    // Application commands of the object.
    enum CommandIds
    {
        managePluginsCommand = 204,
        downloadPluginsCommand = 208
    };

    // Use getInstance; the constructor must never call it (its lock is not re-entrant).
    MySharedData();
    ~MySharedData() override;

    // The process's object, created when none lives. Any thread.
    static std::shared_ptr<MySharedData> getInstance();
    // The process's object when one lives, else null; never builds one.
    static std::shared_ptr<MySharedData> getInstanceIfAlive();

    // True inside Apple's plug-in validator, where the object stays minimal.
    static bool isRunningInsideAuval();

    // The name of the program's settings section: the application's name, or the product name in a plug-in.
    static juce::String getProgramSectionName();

    //==============================================================================
    // Processor registry, focus and selection.
    void registerProcessor (InternalPlugin* processor);
    void unregisterProcessor (InternalPlugin* processor);
    void setFocusedProcessor (InternalPlugin* processor);
    InternalPlugin* getFocusedProcessor() const;
    void setSelectedMod (ModulationSource* modulator);
    ModulationSource* getSelectedMod() const;

    // Makes a StyleSheet JUCE's default look-and-feel unless one already is (and never inside auval). Only ever
    // on the message thread: from another thread it posts itself there when a message manager exists, and
    // otherwise does nothing.
    void ensureStyleSheet();

    // The shared edge-fade mask: 128 x 128, single channel, opaque in the middle and fading to its edges.
    static juce::Image makeFadeTemplate();

    //==============================================================================
    // Settings sections: one shared node per name, read from settingsFolder / name + ".settings" on first use.
    // A name that is not one plain file name gets a node but is never read from or written to disk.
    // Every instance of a processor, its editor frames and the device state share a section, from more than one
    // thread, so the node itself never leaves this object: readers get copies taken under the settings lock, and
    // writers go through changeSettings and mergeIntoSettings, which hold it.
    // A copy of the section as it is now (kept from then on, read from its file on first use). Changing the copy
    // changes nothing else.
    juce::ValueTree getSettings (const juce::String& sectionName);
    // The same copy: what a processor works on between its settings load and its save.
    juce::ValueTree copySettings (const juce::String& sectionName);
    // Writes into the shared section, under the settings lock, what `edited` changed against `base`, the copy it
    // started from (mergeSettingsChanges); the rest keeps the section's current value. Returns a copy of the
    // merged section.
    juce::ValueTree mergeIntoSettings (const juce::String& sectionName, const juce::ValueTree& base,
                                       const juce::ValueTree& edited);
    // Changes a section under the settings lock (editor frames, the device state, the program's keys).
    void changeSettings (const juce::String& sectionName, const std::function<void (juce::ValueTree&)>& change);
    // Reads a section without keeping it: the shared node when one exists, otherwise a detached copy of the file.
    // Every kept section is written back when the shared state goes, so a mere look must not keep one: a
    // processor whose settings were never loaded would otherwise leave a section file of defaults behind.
    juce::ValueTree readSettingsSection (const juce::String& sectionName);
    // One key of a section as readSettingsSection gives it, read under the settings lock.
    juce::var readSettingsProperty (const juce::String& sectionName, const juce::Identifier& key);
    // Writes one section file (from a copy taken under the settings lock); returns whether it was written.
    bool saveSettingsSection (const juce::String& sectionName, const juce::ValueTree& section);

    //==============================================================================
    // The user record (the process-wide tree of type "userData", stored in settingsFolder / "user").
    juce::ValueTree getUserData() const { return userData; }
    // Merges a web reply into the record and saves it. Off the message thread it is posted there.
    void setUserData (const juce::ValueTree& reply);
    // Writes the user file; only once settings are ready. Message thread.
    void saveUserData();
    // Empties the record and saves it. Off the message thread it is posted there.
    void logout();
    int getUserId() const;
    bool isLoggedIn() const { return getUserId() != -1; }
    juce::String getUserEmail() const;
    juce::String getUserName() const;
    bool isDeveloperAccount();
    // Sets "balance". Off the message thread it is posted there.
    void setBalance (int balance);

    // The maker's products page (the program section's "productsPage", trimmed); empty when not set. A product's
    // page is this address followed by the product's key.
    juce::String getProductsPage();

    // The address shown for users who are not signed in.
    static juce::String getPlaceholderEmail() { return "unregistered@quillon.invalid"; }

    // Developer accounts are configured, not built in: the key "developerAccounts" of the program's section
    // holds their e-mail addresses, separated by commas; none by default.
    void setDeveloperAccounts (const juce::StringArray& emails);

    //==============================================================================
    // Rates and transport.
    float getCurrentSampleRate() const;
    int getSamplesPerBar() const;
    // The bar at the given rate, for effects that size buffers by it: the same rules, with the tempo limited to
    // 20..999 BPM, so a host's extreme tempo never gives an empty or gigantic bar.
    int getSamplesPerBar (double sampleRate) const;

    //==============================================================================
    // Owned services.
    LibraryManager* getLibraryManager() const { return libraryManager; }
    // The same index as the processor base reads it.
    ContentLibrary* getLibrary() const { return library.get(); }
    // The sample preview player, made on first use (null without the program's services).
    AudioPlayer* getAudioPlayer();
    // The same player as the audio source the master's callback plays.
    juce::AudioSource* getPreviewSource();
    juce::ApplicationCommandManager& getCommandManager() { return *commandManager; }

    //==============================================================================
    // Known plug-ins.
    void addBuiltInEffects();
    void getBuiltInEffectList();
    // The known descriptions that are not instruments, in list order, without duplicates.
    juce::Array<juce::PluginDescription> findPluginDescription() const;
    // The known descriptions that are instruments, in list order, without duplicates.
    juce::Array<juce::PluginDescription> findPluginDescriptionById() const;
    static juce::File getKnownPluginsFile();

    //==============================================================================
    // The audio device (standalone program).
    juce::AudioDeviceManager* getAudioDeviceManager();
    // Opens the device, restoring the saved "audioDevice" state; false when the state was missing or unusable
    // and the default device had to be opened without it. Raises settingsReady.
    bool initAudioDevice (int numInputs, int numOutputs);
    // The section that holds "audioDevice": always the program's section.
    juce::String getDeviceStateSectionName() const { return getProgramSectionName(); }

    //==============================================================================
    // Recent MIDI: the audio-thread writer (no lock, no allocation) and the readers.
    void recordRecentMidi (const juce::uint8* data, int numBytes) noexcept { recentMidi.write (data, numBytes); }
    void recordRecentMidi (const juce::MidiMessage& message) noexcept { recentMidi.write (message); }
    // The messages the ring holds, newest first: at most 20, none before the first message comes in.
    juce::Array<juce::MidiMessage> getRecentMidi() const;
    RecentMidiRing::Snapshot getRecentMidiSnapshot() const { return recentMidi.read(); }
    int getRecentMidiIndex() const noexcept { return recentMidi.getWriteIndex(); }

    //==============================================================================
    // ApplicationCommandTarget
    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands (juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform (const InvocationInfo& info) override;

    // ChangeListener: the device manager or the known plug-in list changed.
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // ValueTree::Listener on the user record.
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    void handleAsyncUpdate() override {}

    //==============================================================================
    // State shared by the whole process.
    juce::ValueTree userData;
    juce::ValueTree allSettings{"ALLSettings"};
    bool showDebug = false;
    bool linkMode = false;
    juce::Colour linkColour{juce::Colours::blue};
    std::atomic<bool> editorHasPainted{false};
    std::atomic<bool> editorVisible{false};
    std::atomic<bool> noGraphPainting{false};
    std::atomic<bool> noAudioProcessing{false};
    juce::WeakReference<InternalPlugin> focusedProcessor;
    juce::WeakReference<ModulationSource> selectedModulator;
    juce::WeakReference<MidiParam> lastTouchedParam;
    juce::Array<InternalPlugin*, juce::CriticalSection> processors;
    juce::AudioPluginFormatManager formatManager;
    juce::KnownPluginList knownPlugins;
    RecentMidiRing recentMidi;
    CustomPlayHead playHead;
    juce::AudioDeviceManager::AudioDeviceSetup deviceSetup;
    std::atomic<float> sampleRate{0.0f};
    juce::Array<juce::MidiDeviceInfo> midiInputs, midiOutputs;
    juce::File directory;
    juce::Image fadeTemplate;
    juce::Image grainTexture;
    std::atomic<bool> settingsReady{false};
    // How many sample players' output strips have Solo on: while any has, the others add nothing to the deck.
    std::atomic<int> soloCount{0};

private:
    static void installStyleSheet();
    void setUpKnownPlugins();
    void loadUserData();
    void drawFadeTemplate();
    void makeGrainTexture();
    void handleDeviceChange();
    void writeKnownPluginsFile();
    bool runOnMessageThread (std::function<void (MySharedData&)> change);
    void applyUserData (const juce::ValueTree& reply);
    void applyLogout();
    void applyBalance (int balance);

    juce::CriticalSection settingsLock;
    // Sections read from their files and not kept, with the file's time and size when read: views ask for
    // them while they paint, and a section file is read and parsed again only when it changed.
    struct ReadSection
    {
        juce::ValueTree tree;
        juce::Time modified;
        juce::int64 size = -1;
    };
    std::map<juce::String, ReadSection> readSections;
    // The shared node, or the kept read of the file: for a look only, never to be changed.
    juce::ValueTree lookAtSettingsSection (const juce::String& sectionName);
    // The shared node of a section, kept from now on. Call with the settings lock held; the node stays here.
    juce::ValueTree keptSettingsSection (const juce::String& sectionName);
    // Made by the program's services: owned as an audio source, named for the views.
    std::unique_ptr<juce::AudioSource> previewSource;
    AudioPlayer* previewPlayer = nullptr;
    void makePreviewPlayer();
    juce::SpinLock previewPlayerLock;
    std::unique_ptr<juce::AudioDeviceManager> deviceManager;
    std::unique_ptr<juce::ApplicationCommandManager> commandManager;
    std::unique_ptr<ContentLibrary> library;
    LibraryManager* libraryManager = nullptr;
    bool suppressUserSave = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MySharedData)
};
