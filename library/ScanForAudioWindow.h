#pragma once

#include "library/LibraryManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The content of the "Scan for Audio" window: the folders to scan, the "Scan" button, and while a scan runs a
// dark overlay saying "scanning"; after a scan, the line of its report.
class ScanForAudioUI : public juce::Component, public juce::Button::Listener, public juce::Timer
{
public:
    static constexpr int contentWidth = 350;
    static constexpr int contentHeight = 420;
    static constexpr int repaintPeriodMs = 100;

    explicit ScanForAudioUI (LibraryManager& library);
    ~ScanForAudioUI() override;

    void resized() override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void buttonClicked (juce::Button* button) override;
    void timerCallback() override;

    juce::FileSearchPathListComponent& getFolderList() { return folderList; }
    juce::TextButton& getScanButton() { return scanButton; }

private:
    LibraryManager& library;
    juce::FileSearchPathListComponent folderList;
    juce::TextButton scanButton{ "Scan" };
    bool showReport = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScanForAudioUI)
};

// The window around it: title "Scan for Audio", close button only, always on top, deletes itself when closed.
class ScanForAudioWindow : public juce::DocumentWindow
{
public:
    explicit ScanForAudioWindow (LibraryManager& library);
    void closeButtonPressed() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScanForAudioWindow)
};
