/*
 * Lets the user edit the folders to scan for audio and start a scan, in a window of its own. The
 * button passes the folders to the library and starts a timer; each tick repaints, and
 * paintOverChildren asks the library whether to draw the "scanning" cover or the report. The timer
 * stops at the first tick that finds no scan running.
 */
#include "library/ScanForAudioWindow.h"

#include "ui/StyleSheet.h"

ScanForAudioUI::ScanForAudioUI (LibraryManager& owner) : library (owner)
{
    folderList.setPath (library.getScanFolders());
    // The folder list paints its selected row in the text editor's highlight colour.
    folderList.setColour (juce::TextEditor::highlightColourId, findColour (StyleSheet::sectionColourId));
    addAndMakeVisible (folderList);
    scanButton.addListener (this);
    addAndMakeVisible (scanButton);
    setSize (contentWidth, contentHeight);
}

ScanForAudioUI::~ScanForAudioUI()
{
    stopTimer();
    scanButton.removeListener (this);
}

void ScanForAudioUI::resized()
{
    folderList.setBounds (10, 30, getWidth() - 20, getHeight() - 70);
    scanButton.setBounds (getWidth() / 2 - 25, getHeight() - 30, 50, 20);
}

void ScanForAudioUI::paint (juce::Graphics& g)
{
    g.setFont (juce::Font (15.0f, juce::Font::italic));
    g.setColour (findColour (StyleSheet::textColourId).withMultipliedAlpha (0.7f));
    g.drawText ("Folders to Scan", juce::Rectangle<int> (10, 10, getWidth() - 20, 15), juce::Justification::centred, true);
}

// Runs after the children are painted, so the cover and the report lie over the folder list and
// the button.
void ScanForAudioUI::paintOverChildren (juce::Graphics& g)
{
    if (library.isScanning())
    {
        // The context's own colour and font: the settings of paint do not carry over.
        g.fillAll (juce::Colours::black.withAlpha (0.66f));
        g.setColour (juce::Colours::black);
        g.setFont (juce::Font());
        g.drawText ("scanning", getLocalBounds(), juce::Justification::centred, false);
        return;
    }
    if (showReport)
        if (const auto report = library.getLastScanReport())
        {
            g.setColour (findColour (StyleSheet::textColourId));
            g.setFont (juce::Font());
            g.drawText (report->describe(), getLocalBounds(), juce::Justification::centred, true);
        }
}

void ScanForAudioUI::buttonClicked (juce::Button* button)
{
    if (button != &scanButton)
        return;
    library.setScanFolders (folderList.getPath());
    // Until the first press no report is drawn, even if the library already holds one.
    showReport = true;
    startTimer (repaintPeriodMs);
}

void ScanForAudioUI::timerCallback()
{
    // The repaint is asked for before the timer stops, so the tick that sees the scan end still
    // brings a last redraw, without the cover.
    repaint();
    if (! library.isScanning())
        stopTimer();
}

//==============================================================================
ScanForAudioWindow::ScanForAudioWindow (LibraryManager& library)
    : juce::DocumentWindow ("Scan for Audio",
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::TabbedComponent::backgroundColourId),
                            juce::DocumentWindow::closeButton)
{
    setUsingNativeTitleBar (false);
    setTitleBarHeight (20);
    setTitleBarButtonsRequired (juce::DocumentWindow::closeButton, false);
    // The second argument makes the window take its size from the content, which therefore sets
    // its own size in its constructor.
    setContentOwned (new ScanForAudioUI (library), true);
    // The window already fits the content with its title bar; growing it further would stretch the content.
    centreWithSize (getWidth(), getHeight());
    setAlwaysOnTop (true);
    setVisible (true);
}

void ScanForAudioWindow::closeButtonPressed()
{
    // Requires that the window was made with new and has no other owner, as in
    // openScanForAudioWindow.
    delete this;
}

void openScanForAudioWindow (LibraryManager* library)
{
    if (library != nullptr)
        new ScanForAudioWindow (*library);
}
