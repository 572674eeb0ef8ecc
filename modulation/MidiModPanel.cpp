/*
 * Shows one MIDI modulator of a processor at a time, with its curve and a column of source
 * buttons, and lets it be linked to a slider. rebuild() reads the processor's modulator list and
 * creates the editor and the buttons; a source click then swaps the shown modulator, and
 * updateSourceButtons() and updateLinkButton() set the toggles again from the model. The link
 * state lives in sharedData, which may be null and is checked before use. Folding and unfolding
 * both end in layOutRow(), which also lays out the enclosing ModRow.
 */
#include "modulation/MidiModPanel.h"

#include "framework/InternalPlugin.h"
#include "framework/ModulatorHost.h"
#include "modulation/ModRow.h"
#include "modulation/PanelButtons.h"
#include "ui/SharedDrawing.h"
#include "ui/StyleSheet.h"

namespace
{
// Null when the default look-and-feel is not a StyleSheet. The index must lie in 0 to numSources -
// 1, as the loop in buildSourceButtons() ensures.
const juce::DrawablePath* sourceIcon (int index)
{
    auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    if (sheet == nullptr)
        return nullptr;
    const juce::DrawablePath* icons[MidiMod::numSources] = {&sheet->velocityIcon, &sheet->aftertouchIcon, &sheet->mpeXIcon,
                                                            &sheet->mpeYIcon,     &sheet->noteIcon,       &sheet->releaseIcon};
    return icons[index];
}

// A null icon gives a drawable with an empty path, so the buttons can be built even without a
// StyleSheet.
std::unique_ptr<juce::DrawablePath> filledIcon (const juce::DrawablePath* icon, juce::Colour colour)
{
    auto filled = std::make_unique<juce::DrawablePath>();
    if (icon != nullptr)
        filled->setPath (icon->getPath());
    filled->setFill (colour);
    return filled;
}
} // namespace

// pressListener is declared after the buttons and the editor, so it is created once they exist and
// destroyed before them; its callback captures this and uses them.
MidiModPanel::MidiModPanel (InternalPlugin* processorToShow)
    : processor (processorToShow), pressListener ([this] (const juce::MouseEvent& e) { handleGlobalPress (e); })
{
    setUpCollapseButton (collapseButton);
    collapseButton.onClick = [this] { collapseStep(); };
    addAndMakeVisible (collapseButton);

    setUpLinkButton (linkButton, "Link this MIDI mod to a slider or knob");
    linkButton.onClick = [this] { linkButtonStep(); };
    addChildComponent (linkButton);
}

MidiModPanel::~MidiModPanel()
{
    // The editor is deleted while currentMidiMod still holds the modulator, because it was given
    // the address of that modulator's curve.
    if (sharedData != nullptr)
        LinkTargetPress::starterGone (*sharedData, *this);
    curveEditor.reset();
    sourceButtons.clear();
}

//==============================================================================
void MidiModPanel::rebuild()
{
    if (processor == nullptr)
        return;
    auto& list = processor->getModulatorHost().getModulators (ModulatorHost::midi);
    // An empty list with no buttons built also returns here, so midiModList may still be null when
    // sourceStep() checks it.
    if (list.size() == sourceButtons.size())
        return;

    curveEditor.reset();
    sourceButtons.clear();
    currentMidiMod = nullptr;
    // This points into the processor's own host, so it may be used only while the processor
    // exists.
    midiModList = &list;

    MidiMod::Ptr first;
    {
        // The counted reference is taken under the lock, so the modulator cannot be released
        // between reading the entry and using it. The lock ends before any component is created.
        const juce::ScopedLock lock (list.getLock());
        if (! list.isEmpty())
        {
            AutoMod::Ptr entry = list.getFirst();
            first = dynamic_cast<MidiMod*> (entry.get());
        }
    }
    // With an empty list, or a first entry that is not a MidiMod, the panel keeps only its title
    // and collapse button.
    if (first != nullptr)
    {
        currentMidiMod = first;
        curveEditor = std::make_unique<CurveEditor> (&first->curve);
        addAndMakeVisible (*curveEditor);
        buildSourceButtons();
        updateSourceButtons();
    }
    resized();
}

void MidiModPanel::buildSourceButtons()
{
    for (int i = 0; i < MidiMod::numSources; ++i)
    {
        auto* button = sourceButtons.add (new juce::DrawableButton (sourceNames[i], juce::DrawableButton::ImageFitted));
        button->setClickingTogglesState (true);
        const auto normal = filledIcon (sourceIcon (i), juce::Colours::white.withAlpha (0.6f));
        const auto on = filledIcon (sourceIcon (i), juce::Colours::purple);
        // DrawableButton copies the images it is given, so both drawables may be destroyed at the
        // end of each pass. The fifth argument is the picture for the toggled-on state.
        button->setImages (normal.get(), nullptr, nullptr, nullptr, on.get());
        button->setTooltip (juce::String (sourceNames[i]) + " Modulation Source");
        button->onClick = [this, i] { sourceStep (i); };
        addAndMakeVisible (button);
    }
}

void MidiModPanel::updateSourceButtons()
{
    if (currentMidiMod == nullptr)
        return;
    for (int i = 0; i < sourceButtons.size(); ++i)
        sourceButtons[i]->setToggleState (i == currentMidiMod->getSourceIndex(), juce::dontSendNotification);
}

void MidiModPanel::updateLinkButton()
{
    if (currentMidiMod == nullptr)
    {
        linkButton.setVisible (false);
        return;
    }
    linkButton.setVisible (! collapsed);
    // Lit only while link mode is on for this very modulator; when another one is selected the
    // button here goes dark.
    const auto on = sharedData != nullptr && sharedData->linkMode && sharedData->getSelectedMod() == currentMidiMod.get();
    linkButton.setToggleState (on, juce::dontSendNotification);
}

//==============================================================================
void MidiModPanel::paint (juce::Graphics& g)
{
    updateShiftedColours();
    const auto bounds = getLocalBounds().toFloat();
    const auto fill = findColour (StyleSheet::controlColourId);
    const auto text = findColour (StyleSheet::textColourId);
    g.setFont (fontWithKerning (12.0f, 0.075f, juce::Font::italic));

    if (collapsed)
    {
        g.setColour (fill);
        g.fillRoundedRectangle (bounds, 3.0f);
        g.setColour (text.withAlpha (0.5f));
        drawTurnedTitle (g, "MIDI", bounds);
        return;
    }

    g.setColour (fill.withBrightness (0.25f));
    g.fillRoundedRectangle (bounds, 3.0f);
    g.setColour (text.withAlpha (0.6f));
    g.drawText ("MIDI", bounds.withHeight (juce::jmin (20.0f, bounds.getHeight())).reduced (2.0f), juce::Justification::centred, true);
}

void MidiModPanel::resized()
{
    const auto w = getWidth();
    if (collapsed)
    {
        collapseButton.setBounds (w - 18, 2, 16, 16);
        if (curveEditor != nullptr)
            curveEditor->setVisible (false);
        for (auto* button : sourceButtons)
            button->setVisible (false);
        linkButton.setVisible (false);
        return;
    }

    collapseButton.setBounds (w - 19, 2, 17, 17);
    linkButton.setBounds (2, 2, 16, 16);
    updateLinkButton();
    if (currentMidiMod == nullptr || sourceButtons.isEmpty())
        return;

    // Worked example for 150 x 200: the area is 142 x 166, share is 27, so each button gets a 27 x
    // 27 cell, 23 x 23 after the margin. The editor takes the remaining 115 of width, less 4 on
    // each side.
    auto area = getLocalBounds().withTrimmedTop (26).reduced (4);
    area.setSize (juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight()));
    const auto share = area.getHeight() / 6;
    const auto c = juce::jmin (area.getWidth(), share);
    auto column = area.removeFromLeft (c);
    for (auto* button : sourceButtons)
    {
        button->setBounds (column.removeFromTop (juce::jmin (column.getHeight(), share)).reduced (2));
        button->setVisible (true);
    }
    if (curveEditor != nullptr)
    {
        curveEditor->setBounds (area.reduced (4));
        curveEditor->setVisible (true);
    }
}

//==============================================================================
void MidiModPanel::layOutRow()
{
    // Called directly because collapsed may change while the size does not, and then no resize
    // would arrive by itself.
    resized();
    if (auto* row = findParentComponentOfClass<ModRow>())
        row->resized();
    repaint();
}

void MidiModPanel::collapseStep()
{
    collapsed = collapseButton.getToggleState();
    collapseButton.setButtonText (collapsed ? "<<" : ">>");
    layOutRow();
}

void MidiModPanel::expand()
{
    // The flag, the toggle state and the text must change together. Without a notification, the
    // button's click handler does not run.
    collapsed = false;
    collapseButton.setToggleState (false, juce::dontSendNotification);
    collapseButton.setButtonText (">>");
    layOutRow();
}

// Takes the list entry at this index as the shown modulator. The click has already flipped the
// button's toggle, so updateSourceButtons() runs even when nothing was chosen: the lit button is
// again the one for the shown modulator's source.
void MidiModPanel::sourceStep (int index)
{
    if (midiModList != nullptr && midiModList->size() > index)
    {
        MidiMod::Ptr chosen;
        {
            const juce::ScopedLock lock (midiModList->getLock());
            AutoMod::Ptr entry = (*midiModList)[index];
            chosen = dynamic_cast<MidiMod*> (entry.get());
        }
        if (chosen != nullptr)
        {
            // The editor leaves the old curve first: the panel may hold the last reference to its modulator.
            if (curveEditor != nullptr)
                curveEditor->setCurve (&chosen->curve);
            currentMidiMod = chosen;
            if (sharedData != nullptr)
                sharedData->setSelectedMod (chosen.get());
        }
    }
    updateSourceButtons();
    updateLinkButton();
}

void MidiModPanel::linkButtonStep()
{
    if (currentMidiMod == nullptr || sharedData == nullptr)
        return;
    LinkTargetPress::setLinkMode (*sharedData, *this, linkButton.getToggleState());
    sharedData->linkColour = findColour (StyleSheet::textColourId);
    sharedData->setSelectedMod (currentMidiMod.get());
    updateLinkButton();
}

void MidiModPanel::handleGlobalPress (const juce::MouseEvent& e)
{
    if (collapsed)
    {
        // The collapse button is left out because collapseStep() reads its toggle state, which
        // expand() would overwrite.
        if (e.eventComponent != &collapseButton)
            expand();
        return;
    }
    if (sharedData == nullptr)
        return;
    bool ended = false;
    if (! LinkTargetPress::linkFromPress (*sharedData, *this, e, ended))
        return;
    if (ended)
        linkButton.setToggleState (false, juce::dontSendNotification);
    updateLinkButton();
}
