/*
 * Shows one knob for each meta modulator of a processor and lets the user select one and link it
 * to other controls. rebuild mirrors the processor's list into metaMods and knobs, two arrays that
 * share their indices, and selectedIndex points into both. Presses from the whole application
 * arrive in handleGlobalPress, which opens a collapsed panel, selects a knob or completes a link
 * through LinkTargetPress. Changes of layout go through resized, which ends by bringing the link
 * button up to date.
 */
#include "modulation/MetaModPanel.h"

#include "framework/InternalPlugin.h"
#include "framework/ModulatorHost.h"
#include "modulation/ModRow.h"
#include "modulation/PanelButtons.h"
#include "ui/SharedDrawing.h"
#include "ui/StyleSheet.h"

MetaModPanel::MetaModPanel (InternalPlugin* processorToShow)
    : processor (processorToShow), pressListener ([this] (const juce::MouseEvent& e) { handleGlobalPress (e); })
{
    setUpCollapseButton (collapseButton);
    collapseButton.onClick = [this] { collapseStep(); };
    addAndMakeVisible (collapseButton);

    setUpLinkButton (linkButton, "Link this meta knob to a slider or knob");
    linkButton.onClick = [this] { linkButtonStep(); };
    // Added hidden, because there is nothing to link until a knob is selected; updateLinkButton
    // shows it.
    addChildComponent (linkButton);
}

MetaModPanel::~MetaModPanel()
{
    // Without this the shared link flag would stay on after its starter is gone, until a later
    // press clears it.
    if (sharedData != nullptr)
        LinkTargetPress::starterGone (*sharedData, *this);
    // The sliders go while metaMods still holds the modulators whose parameters they were built
    // on.
    knobs.clear();
}

//==============================================================================
void MetaModPanel::rebuild()
{
    if (processor == nullptr)
        return;

    auto& list = processor->getModulatorHost().getModulators (ModulatorHost::meta);
    juce::ReferenceCountedArray<MetaMod> listed;
    {
        // The lock covers only the copying. The counted references keep the modulators alive
        // afterwards, so the comparison and the building of sliders run without holding up other
        // users of the list.
        const juce::ScopedLock lock (list.getLock());
        for (int i = 0; i < list.size(); ++i)
        {
            AutoMod::Ptr entry = list[i];
            listed.add (dynamic_cast<MetaMod*> (entry.get()));
        }
    }

    // The same modulators in the same order leave the knobs untouched, so repeated calls are cheap
    // and do not replace a slider in the middle of a drag.
    bool same = listed.size() == metaMods.size();
    for (int i = 0; same && i < listed.size(); ++i)
        same = listed[i] == metaMods[i];
    if (same)
        return;

    // Sliders before modulators: clearing metaMods may release the last reference to a modulator
    // whose parameter a slider still shows.
    knobs.clear();
    metaMods.clear();
    for (int i = 0; i < listed.size(); ++i)
    {
        auto* meta = listed[i].get();
        if (meta == nullptr)
            continue;
        metaMods.add (meta);
        auto* knob = knobs.add (new QL_Slider (&meta->metaParam));
        knob->alwaysKnob = true;
        // Numbered by place in the processor's list, starting at 1.
        knob->setDisplayName ("Meta " + juce::String (i + 1));
        addAndMakeVisible (knob);
    }
    resized();
}

void MetaModPanel::updateLinkButton()
{
    // The index can be out of range when nothing is selected or when a rebuild has left fewer
    // knobs.
    if (selectedIndex < 0 || selectedIndex >= metaMods.size())
    {
        linkButton.setVisible (false);
        return;
    }
    linkButton.setVisible (! collapsed);
    // Lit only when link mode is on for the selected knob's own modulator, not when another one is
    // being linked.
    const auto on = sharedData != nullptr && sharedData->linkMode
                 && sharedData->getSelectedMod() == metaMods[selectedIndex].get();
    linkButton.setToggleState (on, juce::dontSendNotification);
}

//==============================================================================
void MetaModPanel::paint (juce::Graphics& g)
{
    updateShiftedColours();
    const auto bounds = getLocalBounds().toFloat();
    const auto fill = findColour (StyleSheet::controlColourId);
    const auto text = findColour (StyleSheet::textColourId);
    g.setFont (titleFont);

    // The face and the selected knob's plate are kept for the areas they were built for.
    if (getLocalBounds() != faceFor)
    {
        face.clear();
        face.addRoundedRectangle (bounds, 3.0f);
        faceFor = getLocalBounds();
    }

    if (collapsed)
    {
        g.setColour (fill.withBrightness (0.3f));
        g.fillPath (face);
        g.setColour (text.withAlpha (0.5f));
        drawTurnedTitle (g, title, bounds);
        return;
    }

    g.setColour (fill.withBrightness (0.25f));
    g.fillPath (face);
    // An index outside the array yields null, so without a selection no plate is drawn.
    if (auto* knob = knobs[selectedIndex]; knob != nullptr && knob->isVisible())
    {
        if (const auto area = knob->getBounds().expanded (2); area != plateFor)
        {
            plate.clear();
            plate.addRoundedRectangle (area.toFloat(), 3.0f);
            plateFor = area;
        }
        g.setColour (text.withAlpha (0.15f));
        g.fillPath (plate);
    }
    g.setColour (text.withAlpha (0.5f));
    g.drawText (title, juce::Rectangle<float> (0.0f, 4.0f, bounds.getWidth(), juce::jmin (14.0f, bounds.getHeight())),
                juce::Justification::centred, true);
}

void MetaModPanel::resized()
{
    collapseButton.setBounds (2, 2, 16, 16);
    linkButton.setBounds (getWidth() - 18, 2, 16, 16);

    if (collapsed)
    {
        for (auto* knob : knobs)
            knob->setVisible (false);
    }
    else if (const auto n = knobs.size(); n > 0)
    {
        const auto area = getLocalBounds().reduced (4).withTrimmedTop (22).toFloat();
        // Two columns, with an odd last knob on the left. Three knobs in a panel of 120 x 150 have
        // an area of 112 x 120 from (4, 26), so two rows of 60 and columns of 56; the knob size is
        // 56 - 8 = 48 and the third knob lands at (8, 92).
        const auto rows = (n + 1) / 2;
        const auto g = area.getHeight() / (float) rows, h = area.getWidth() / 2.0f;
        // The lower limit wins over the cell, so in cells smaller than 30 px the knobs spill over
        // their edges.
        const auto m = juce::jlimit (30.0f, 50.0f, juce::jmin (g, h) - 8.0f);
        for (int j = 0; j < n; ++j)
        {
            const auto x = area.getX() + (float) (j % 2) * h + (h - m) / 2.0f;
            const auto y = area.getY() + (float) (j / 2) * g + (g - m) / 2.0f;
            knobs[j]->setBounds ((int) x, (int) y, (int) m, (int) m);
            knobs[j]->setVisible (true);
        }
    }
    updateLinkButton();
}

//==============================================================================
void MetaModPanel::layOutRow()
{
    // Called directly because collapsing does not by itself change the panel's size, and JUCE
    // calls resized only when the size changes.
    resized();
    if (auto* row = findParentComponentOfClass<ModRow>())
        row->resized();
    repaint();
}

void MetaModPanel::setCollapsed (bool shouldCollapse)
{
    collapsed = shouldCollapse;
    // Set without a notification, so the button's onClick does not run again.
    collapseButton.setToggleState (shouldCollapse, juce::dontSendNotification);
    collapseButton.setButtonText (shouldCollapse ? ">>" : "<<");
    layOutRow();
}

void MetaModPanel::collapseStep()
{
    setCollapsed (collapseButton.getToggleState());
}

void MetaModPanel::linkButtonStep()
{
    if (sharedData == nullptr || selectedIndex < 0 || selectedIndex >= metaMods.size())
        return;
    // This runs for switching off as well: link mode then ends, but the knob's modulator is still
    // made the selected one.
    LinkTargetPress::setLinkMode (*sharedData, *this, linkButton.getToggleState());
    sharedData->linkColour = findColour (StyleSheet::textColourId);
    sharedData->setSelectedMod (metaMods[selectedIndex].get());
    updateLinkButton();
}

void MetaModPanel::handleGlobalPress (const juce::MouseEvent& e)
{
    if (sharedData == nullptr)
        return;
    auto* pressed = e.eventComponent;

    if (collapsed)
    {
        // The collapse button is left to its own onClick, which sets the state from its toggle;
        // opening the panel here as well would interfere with that.
        if (pressed != &collapseButton)
            setCollapsed (false);
        return;
    }

    // A press on something other than a slider casts to null, which is not in the array and gives
    // -1.
    if (const auto i = knobs.indexOf (dynamic_cast<QL_Slider*> (pressed)); i >= 0)
    {
        selectedIndex = i;
        auto* meta = metaMods[i].get();
        const auto linking = sharedData->linkMode;
        // Outside link mode the press selects the knob's modulator. In link mode a press on the
        // knob being linked only refreshes the panel, while a press on another meta knob falls
        // through and may become the target, so one meta knob can drive another.
        if (! linking || sharedData->getSelectedMod() == meta)
        {
            if (! linking)
                sharedData->setSelectedMod (meta);
            updateLinkButton();
            repaint();
            return;
        }
    }

    // A target press: only the panel that started link mode acts on it.
    bool ended = false;
    // False also covers a press that hit no slider or a parameter that refused the link; the
    // button then keeps its state because link mode goes on.
    if (! LinkTargetPress::linkFromPress (*sharedData, *this, e, ended))
        return;
    if (ended)
        linkButton.setToggleState (false, juce::dontSendNotification);
    updateLinkButton();
}
