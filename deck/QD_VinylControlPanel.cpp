/*
 * Lets the user choose a timecode format and an input pair, and passes each choice to the deck's
 * vinyl adaptor. refresh() carries state the other way, from the processor and the audio device to
 * the lists, after device changes, changes of visibility or parent, and a new format. It sets the
 * lists without notification, so that showing a state does not write it back. Since it does
 * nothing while the panel is not showing, the constructor selects the format itself. resized()
 * also sets the panel's height, which depends on the "Advanced" toggle.
 */
#include "deck/QD_VinylControlPanel.h"

#include "deck/DeckInstrument.h"
#include "deck/Turntable.h"
#include "deck/VinylAdaptor.h"
#include "ui/AudioSettingsLayout.h"
#include "ui/Screen.h"
#include "ui/StyleSheet.h"

namespace
{
// The position in this table is the type number exchanged with the adaptor and the processor, so
// entries must keep their order, with "none" at 0.
const char* const timecodeNames[] = { "none", "ms pinky", "traktor", "traktor MKII",
                                      "torq", "serato", "mixvibes", "mixvibes CDJ" };
} // namespace

QD_VinylControlPanel::QD_VinylControlPanel (DeckInstrument& p) : processor (p)
{
    if (auto* manager = devices())
        manager->addChangeListener (this);

    addAndMakeVisible (timecodeList);
    timecodeList.setName ("Vinyl Type");
    timecodeList.addListener (this);
    // Item ids start at 1 because a ComboBox keeps id 0 for "nothing selected"; the rest of the
    // code works with indices, which start at 0.
    for (int i = 0; i < (int) std::size (timecodeNames); ++i)
        timecodeList.addItem (timecodeNames[i], i + 1);

    addAndMakeVisible (pairList);
    pairList.setName ("Input Pair");
    pairList.addListener (this);
    if (runsStandalone())
        if (auto* manager = devices())
            if (auto* device = manager->getCurrentAudioDevice())
                pairList.addItemList (pairTexts (device->getInputChannelNames()), 1);

    addAndMakeVisible (audioSettings);
    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
        audioSettings.setImages (&sheet->settingsIcon);
    audioSettings.addListener (this);
    audioSettings.setTooltip ("Audio/Midi Preferences");
    audioSettings.setEdgeIndent (3);

    setupLayout = std::make_unique<VinylSetupLayout> (&processor.getDeck().getVinylAdaptor());
    addAndMakeVisible (*setupLayout);

    addAndMakeVisible (advanced);
    advanced.setClickingTogglesState (true);
    advanced.addListener (this);
    advanced.setColour (StyleSheet::controlColourId, juce::Colours::green);

    // The current type shows from the start, even before the panel is first shown and refreshed.
    timecodeList.setSelectedItemIndex (processor.getDeckTimecodeType (0), juce::dontSendNotification);
    const bool withPairs = runsStandalone() && timecodeList.getSelectedItemIndex() > 0;
    pairList.setVisible (withPairs);
    audioSettings.setVisible (withPairs);

    // This size does not last: it calls resized(), which finds "Advanced" off and shrinks the
    // panel to 500 x 220.
    centreWithSize (500, 320);
    setVisible (true);
    setAlwaysOnTop (true);
    refresh();
}

QD_VinylControlPanel::~QD_VinylControlPanel()
{
    cancelPendingUpdate();
    // The message is delivered asynchronously, so the processor's listeners hear of it after this
    // destructor has returned.
    processor.sendChangeMessage();
    if (auto* manager = devices())
        manager->removeChangeListener (this);
    timecodeList.removeListener (this);
    pairList.removeListener (this);
    audioSettings.removeListener (this);
    advanced.removeListener (this);
    setupLayout.reset();
}

bool QD_VinylControlPanel::runsStandalone() const
{
    // A processor created without a plug-in wrapper has the undefined type and counts as
    // standalone too.
    return processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone
           || processor.wrapperType == juce::AudioProcessor::wrapperType_Undefined;
}

juce::AudioDeviceManager* QD_VinylControlPanel::devices() const
{
    return sharedData != nullptr ? sharedData->getAudioDeviceManager() : nullptr;
}

juce::StringArray QD_VinylControlPanel::pairTexts (const juce::StringArray& inputNames)
{
    juce::StringArray texts;
    // Steps over whole pairs only: five names give the pairs 0 & 1 and 2 & 3, and the fifth is
    // left out.
    for (int i = 0; i + 1 < inputNames.size(); i += 2)
        texts.add (inputNames[i] + " & " + inputNames[i + 1]);
    return texts;
}

void QD_VinylControlPanel::refresh()
{
    if (! isShowing() || getWidth() <= 0 || getHeight() <= 0)
        return;

    timecodeList.setSelectedItemIndex (processor.getDeckTimecodeType (0), juce::dontSendNotification);

    if (runsStandalone())
    {
        const bool withPairs = timecodeList.getSelectedItemIndex() > 0;
        pairList.setVisible (withPairs);
        audioSettings.setVisible (withPairs);

        // The device may have changed since the last call, so the list is rebuilt from nothing;
        // this also drops the selection, which is set again at the end if the list is visible.
        pairList.clear (juce::dontSendNotification);
        if (auto* manager = devices())
        {
            if (auto* device = manager->getCurrentAudioDevice())
            {
                pairList.addItemList (pairTexts (device->getInputChannelNames()), 1);
                const auto active = device->getActiveInputChannels();
                // Item i stands for channels 2i and 2i + 1 and has the id i + 1. It can be chosen
                // only if the device has both channels active.
                for (int i = 0; i < pairList.getNumItems(); ++i)
                    pairList.setItemEnabled (i + 1, active[2 * i] && active[2 * i + 1]);
            }
        }
    }

    if (pairList.isVisible())
    {
        // A deck that reads no pair of the list shows what it reads instead of a pair it does not.
        const auto channel = processor.getDeck().getVinylAdaptor().getSelectedInputChannel();
        // Channels count from 0 but are shown from 1: channel 2 reads "inputs 3 & 4".
        pairList.setTextWhenNothingSelected (channel < 0 ? juce::String ("no input")
                                                         : "inputs " + juce::String (channel + 1) + " & "
                                                               + juce::String (channel + 2));
        pairList.setSelectedItemIndex (processor.getDeckInputPair (0), juce::dontSendNotification);
    }
}

void QD_VinylControlPanel::paint (juce::Graphics& g)
{
    updateShiftedColours();
    g.fillAll (findColour (StyleSheet::panelColourId));

    g.setColour (findColour (StyleSheet::textColourId));
    const auto list = timecodeList.getBounds();
    g.drawText ("Vinyl Type", list.withY (list.getY() - 25).withHeight (25), juce::Justification::centred, true);

    g.drawMultiLineText (getExplanation(), 20, 30, getWidth() / 2 - 50, juce::Justification::left);
}

juce::String QD_VinylControlPanel::getExplanation() const
{
    if (processor.getTotalNumInputChannels() < 3)
        return "To scratch with timecoded vinyl,\nSimply select the type of timecode signal";
    return "This plugin uses incoming audio channels 1 & 2 for vinyl control\n\n"
           "Simply select the type of timecoded vinyl below";
}

void QD_VinylControlPanel::resized()
{
    timecodeList.setBounds (20, 120, 120, 20);
    pairList.setBounds (20, timecodeList.getBottom() + 2, 120, 20);
    audioSettings.setBounds (pairList.getRight() + 2, pairList.getY(), 20, 20);
    if (! runsStandalone())
    {
        pairList.setVisible (false);
        audioSettings.setVisible (false);
    }

    const bool on = advanced.getToggleState();
    // The offset cancels the change of height, so the button stays where it is under the mouse:
    // 220 + 50 - 74 = 196 when closed and 270 + 0 - 74 = 196 when open. Right after a click the
    // height is still the old one; the nested resized() that the new size causes then puts the
    // button right.
    advanced.setBounds (20, getHeight() + (on ? 0 : 50) - 74, 70, 20);
    // Re-centred only on a change of size: inside a settings window the panel sits at the window's origin.
    if (getWidth() != 500 || getHeight() != (on ? 270 : 220))
        centreWithSize (500, on ? 270 : 220);
    // The layout ends at the bottom of the advanced panel, so that its lower row and its labels show whole.
    if (setupLayout != nullptr)
        setupLayout->setBounds (4, 30, getWidth() - 8, 240);
}

void QD_VinylControlPanel::parentHierarchyChanged()
{
    // Has no effect if the new parent is not on screen yet; the asynchronous update then tries
    // again after the current message.
    refresh();
    triggerAsyncUpdate();
}

void QD_VinylControlPanel::visibilityChanged()
{
    refresh();
}

void QD_VinylControlPanel::buttonClicked (juce::Button* button)
{
    // The toggle has already flipped when its listeners are called, so resized() reads the new
    // state and picks the height from it.
    if (button == &advanced)
        resized();
    else if (button == &audioSettings)
        if (auto* manager = devices())
            showInScreen (new AudioSettingsLayout (*manager), "Audio & Midi");
}

void QD_VinylControlPanel::comboBoxChanged (juce::ComboBox* box)
{
    auto& adaptor = processor.getDeck().getVinylAdaptor();
    if (box == &timecodeList)
    {
        const int type = timecodeList.getSelectedItemIndex();
        if (type < 0)
            return;
        adaptor.setVinylType (type);
        processor.setDeckInputChannel (0, type);
        // Shows the pair list for a real format or hides it for "none", and reads back the type
        // and pair that the processor now reports.
        refresh();
    }
    else if (box == &pairList)
    {
        const int pair = pairList.getSelectedItemIndex();
        // The adaptor takes the first channel of the pair, counted from 0: the second item, pair
        // 1, gives channel 2. An index of -1 means nothing is selected and changes nothing.
        if (pair >= 0)
            adaptor.setChannel (pair * 2);
    }
}

void QD_VinylControlPanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh();
}
