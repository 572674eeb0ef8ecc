#include "app/QL_PluginStandaloneApp.h"

#include "app/ProcessServices.h"
#include "app/QuillonProcessor.h"
#include "framework/CommonConstants.h"
#include "framework/MySharedData.h"
#include "framework/ValueTreeFile.h"
#include "rack/PluginScannerWorker.h"

namespace
{
constexpr int panelBackgroundColourId = 10000;
}

//==============================================================================
QL_Plugin_Standalone_Window::QL_Plugin_Standalone_Window (InternalPlugin& processor,
                                                          std::shared_ptr<MySharedData> shared)
    : juce::DocumentWindow (processor.getName(), juce::Colours::black, juce::DocumentWindow::allButtons, true)
    , sharedData (std::move (shared))
{
    setUsingNativeTitleBar (false);
    setTitleBarHeight (20);
    setResizable (true, false);

    auto* editor = processor.createEditorIfNeeded();
    const int width = editor != nullptr ? editor->getWidth() : 0;
    const int height = editor != nullptr ? editor->getHeight() : 0;
    centreWithSize (juce::jmax (width, 500), juce::jmax (height, 200));
    setWantsKeyboardFocus (true);

    if (editor != nullptr)
    {
        setContentOwned (editor, true);
        editor->resized();
    }
    setVisible (true);
}

QL_Plugin_Standalone_Window::~QL_Plugin_Standalone_Window()
{
    // The editor goes first, while its processor is still there.
    clearContentComponent();
}

void QL_Plugin_Standalone_Window::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}

void QL_Plugin_Standalone_Window::paint (juce::Graphics& g)
{
    // The title bar with the program's name as the look-and-feel draws it; the panel colour everywhere else.
    {
        const juce::Graphics::ScopedSaveState state (g);
        juce::DocumentWindow::paint (g);
    }
    g.excludeClipRegion (getTitleBarArea());
    g.fillAll (getLookAndFeel().findColour (panelBackgroundColourId));
}

//==============================================================================
QL_PluginStandaloneApp::QL_PluginStandaloneApp() = default;

QL_PluginStandaloneApp::~QL_PluginStandaloneApp()
{
    if (listeningToDevices && sharedData != nullptr)
        if (auto* manager = sharedData->getAudioDeviceManager())
            manager->removeChangeListener (this);
}

const juce::String QL_PluginStandaloneApp::getApplicationVersion()
{
    const float version = processor != nullptr ? processor->getPluginVersion() : 9.37f;
    return juce::String (version, 2);
}

void QL_PluginStandaloneApp::initialise (const juce::String& commandLine)
{
    // 1. The scanner child builds nothing of the instrument, not even the shared state: its crash handler, its
    // start-up clean-up and its files at exit belong to the parent. A child that cannot reach its parent quits.
    if (isPluginScannerCommandLine (commandLine))
    {
        if (! startPluginScannerWorker (commandLine))
            quit();
        return;
    }

    installProcessServices();
    sharedData = MySharedData::getInstance();

    // 2.
    juce::Desktop::getInstance().setOrientationsEnabled (15);

    // 3. The saved device, or the default one with every MIDI input enabled.
    auto* manager = sharedData->getAudioDeviceManager();
    if (! sharedData->initAudioDevice (2, 2))
        for (const auto& input : juce::MidiInput::getAvailableDevices())
            manager->setMidiInputDeviceEnabled (input.identifier, true);

    // 4.
    manager->addChangeListener (this);
    listeningToDevices = true;

    // 5.
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    processor.reset (dynamic_cast<InternalPlugin*> (createPluginFilter()));
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    if (processor == nullptr)
        return;

    // 6.
    sharedData->deviceSetup = manager->getAudioDeviceSetup();

    // 7. The play head before the player first prepares the processor.
    processor->setAsMasterProcessor (true);
    processor->setPlayHead (&sharedData->playHead);

    // The set of the last run, before the first block: its load then keeps the default preset away.
    restoreSet();

    // 8.
    player.setProcessor (processor.get());

    // 9.
    updateMidiInputCallbacks();
    manager->addAudioCallback (&player);

    // 10.
    window = std::make_unique<QL_Plugin_Standalone_Window> (*processor, sharedData);

    // A log-out or a service stop ends the program as its close button does.
    quitSignals = std::make_unique<QuitSignalWatcher> ([this] { systemRequestedQuit(); });
}

juce::File QL_PluginStandaloneApp::getSetFile()
{
    return settingsFolder().getChildFile ("Quillon.state");
}

void QL_PluginStandaloneApp::restoreSet()
{
    juce::MemoryBlock saved;
    const auto file = getSetFile();
    if (file.existsAsFile() && file.loadFileAsData (saved) && saved.getSize() > 0)
        processor->setStateInformation (saved.getData(), (int)saved.getSize());
}

void QL_PluginStandaloneApp::saveSet()
{
    // A state handed over and still loading is saved as it was handed over, so a quick quit loses nothing.
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    if (state.getSize() > 0)
        writeDataFile (getSetFile(), state);
}

void QL_PluginStandaloneApp::updateMidiInputCallbacks()
{
    auto* manager = sharedData->getAudioDeviceManager();
    for (const auto& input : juce::MidiInput::getAvailableDevices())
    {
        if (manager->isMidiInputDeviceEnabled (input.identifier))
            manager->addMidiInputDeviceCallback (input.identifier, &player);
        else
            manager->removeMidiInputDeviceCallback (input.identifier, &player);
    }
}

void QL_PluginStandaloneApp::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (processor == nullptr || sharedData == nullptr)
        return;

    sharedData->deviceSetup = sharedData->getAudioDeviceManager()->getAudioDeviceSetup();
    updateMidiInputCallbacks();
}

void QL_PluginStandaloneApp::shutdown()
{
    // The scanner child's worker goes while JUCE is still there.
    scannerWorker.reset();

    if (processor == nullptr || sharedData == nullptr)
        return;

    auto* manager = sharedData->getAudioDeviceManager();

    // The set, for the next start.
    saveSet();

    // 1. The device state, when the manager has one.
    if (auto state = manager->createStateXml(); state != nullptr && getApplicationName().isNotEmpty())
    {
        const auto sectionName = sharedData->getDeviceStateSectionName();
        sharedData->changeSettings (sectionName, [&state] (juce::ValueTree& section)
                                    { section.setProperty ("audioDevice", state->toString(), nullptr); });
        sharedData->saveSettingsSection (sectionName, sharedData->getSettings (sectionName));
    }

    // 2.
    manager->removeChangeListener (this);
    listeningToDevices = false;

    // 3. No block runs from here on.
    if (auto* playing = player.getCurrentProcessor())
        playing->suspendProcessing (true);

    // 4.
    manager->closeAudioDevice();

    // The device manager outlives the player when other holders keep the shared state: it must not keep
    // pointers to it.
    manager->removeAudioCallback (&player);
    for (const auto& input : juce::MidiInput::getAvailableDevices())
        manager->removeMidiInputDeviceCallback (input.identifier, &player);
}

void QL_PluginStandaloneApp::systemRequestedQuit()
{
    if (window != nullptr)
        window->setVisible (false);
    quit();
}

//==============================================================================
juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
    return new QL_PluginStandaloneApp();
}
