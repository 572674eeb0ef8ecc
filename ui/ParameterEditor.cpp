/*
 * Edits one parameter's range and MIDI mappings, holding the parameter weakly so that edits are
 * skipped once it is gone. Dragging the range slider writes a new current range; the learn button
 * turns the monitor's selected message into a mapping, which the list then draws and lets a click
 * switch between fine and normal.
 */
#include "ui/ParameterEditor.h"

#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "ui/StyleSheet.h"

ParameterEditor::ParameterEditor (MidiParam* p) : param (p), monitor (MySharedData::getInstance()), mapUI (p)
{
    rangeSlider.setRange (0.0, 1.0, 0.0);
    if (p != nullptr)
    {
        const auto maxRange = p->getMaxRange();
        const auto current = p->getCurrentRange();
        // JUCE limits each thumb by the other and both start at 0, so the upper one is set first;
        // otherwise the lower one would be held at 0. rangeChanged is not attached yet, so nothing
        // is written back.
        rangeSlider.setMaxValue (maxRange.convertTo0to1 (current.end), juce::sendNotificationSync);
        rangeSlider.setMinValue (maxRange.convertTo0to1 (current.start), juce::dontSendNotification);
    }
    rangeSlider.onDragStart = [this] { thumbHeld = true; };
    rangeSlider.onDragEnd = [this] { thumbHeld = false; };
    rangeSlider.onValueChange = [this] { rangeChanged(); };
    learnButton.onClick = [this] { learnFromMonitor(); };

    addAndMakeVisible (rangeSlider);
    addAndMakeVisible (learnButton);
    addAndMakeVisible (monitor);
    addAndMakeVisible (mapUI);
    setSize (420, 400);
}

void ParameterEditor::resized()
{
    const auto w = getWidth();
    rangeSlider.setBounds (10, 10, 100, 20);
    learnButton.setBounds (10, 100, 60, 20);
    monitor.setBounds (4, 120, w / 2 - 8, 200);
    mapUI.setBounds (w / 2, 120, w / 2 - 8, 200);
}

// Value changes outside a drag are ignored, so setting the slider from code does not alter the
// parameter.
void ParameterEditor::rangeChanged()
{
    auto* p = param.get();
    if (p == nullptr || !thumbHeld)
        return;

    // The limits leave room for a gap of 0.01: with both thumbs at 0.5, hi becomes 0.51; with both
    // at 1.0, the pair is 0.99 and 1.0.
    const auto lo = juce::jlimit (0.0, 0.99, rangeSlider.getMinValue());
    auto hi = juce::jlimit (0.1, 1.0, rangeSlider.getMaxValue());
    if (lo >= hi)
        hi = lo + 0.01;

    const auto& range = p->getNormalisableRange();
    const auto start = range.convertFrom0to1 ((float)lo), end = range.convertFrom0to1 ((float)hi);
    if (start < end)
        p->setCurrentRange (start, end);
    repaint();
}

void ParameterEditor::learnFromMonitor()
{
    auto* p = param.get();
    if (p == nullptr)
        return;

    const auto& message = monitor.getSelectedMessage();
    if (message.isController() || message.isNoteOnOrOff())
        p->addMidiMapEntry (MidiMapEntry (message, {}));
    mapUI.repaint();
}

//==============================================================================
ParameterEditor::MidiMapUI::MidiMapUI (MidiParam* p) : param (p)
{
}

void ParameterEditor::MidiMapUI::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::trackColourId));
    auto* p = param.get();
    if (p == nullptr)
        return;

    const auto map = p->getMidiMap();
    for (size_t i = 0; i < map.size(); ++i)
    {
        g.setColour (map[i].fine ? juce::Colours::green : juce::Colours::white);
        g.drawText (map[i].message.getDescription(),
                    juce::Rectangle<int> (0, 2 + (int)i * rowPitch, getWidth(), 20).reduced (4),
                    juce::Justification::centredLeft, true);
    }
}

void ParameterEditor::MidiMapUI::mouseDown (const juce::MouseEvent& e)
{
    auto* p = param.get();
    if (p == nullptr)
        return;

    // A click at y = 50 gives row 2 (50 / 22, cut down); clicks below the last mapping fail the
    // bounds check.
    const auto row = (int)(e.position.y / (float)rowPitch);
    const auto map = p->getMidiMap();
    if (juce::isPositiveAndBelow (row, (int)map.size()))
        p->setFineController (map[(size_t)row].message, !map[(size_t)row].fine);
    repaint();
}
