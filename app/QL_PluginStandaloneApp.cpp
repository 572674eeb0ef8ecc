#include "app/QL_PluginStandaloneApp.h"

#include "framework/QuillonProcessor.h"

class QL_PluginStandaloneApp::MainWindow : public juce::DocumentWindow
{
public:
    explicit MainWindow (juce::AudioProcessor& processor)
        : juce::DocumentWindow (processor.getName(), juce::Colours::black, juce::DocumentWindow::allButtons)
    {
        setUsingNativeTitleBar (false);
        setTitleBarHeight (20);
        setResizable (true, false);
        setWantsKeyboardFocus (true);
        if (auto* editor = processor.createEditorIfNeeded())
        {
            setContentOwned (editor, true);
            centreWithSize (juce::jmax (editor->getWidth(), 500), juce::jmax (editor->getHeight(), 200));
        }
        else
        {
            centreWithSize (500, 200);
        }
        setVisible (true);
    }

    ~MainWindow() override
    {
        if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (getContentComponent()))
            editor->processor.editorBeingDeleted (editor);
        clearContentComponent();
    }

    void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }
};

bool QL_PluginStandaloneApp::isScannerCommandLine (const juce::String& commandLine)
{
    return commandLine.contains ("--QlScanner:");
}

void QL_PluginStandaloneApp::initialise (const juce::String& commandLine)
{
    if (isScannerCommandLine (commandLine))
        return;

    deviceManager.initialise (2, 2, nullptr, true);

    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    processor.reset (createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    player.setProcessor (processor.get());
    deviceManager.addAudioCallback (&player);

    window = std::make_unique<MainWindow> (*processor);
}

void QL_PluginStandaloneApp::shutdown()
{
    if (processor == nullptr)
        return;

    deviceManager.removeAudioCallback (&player);
    player.setProcessor (nullptr);
    deviceManager.closeAudioDevice();
    window = nullptr;
    processor = nullptr;
}

void QL_PluginStandaloneApp::systemRequestedQuit()
{
    if (window != nullptr)
        window->setVisible (false);
    quit();
}

juce::JUCEApplicationBase* juce_CreateApplication()
{
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
    return new QL_PluginStandaloneApp();
}
