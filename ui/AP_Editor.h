#pragma once

#include "ui/AP_Layout.h"
#include "ui/UncoveredAreaRepainter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class ColorShiftingComponent;
class InternalPlugin;
class MySharedData;

// The editor frame of every processor: it holds the top bar with the processor's panel, scales the bar to the
// window with a fixed aspect ratio, remembers the seed colour and the width per processor, and, in live mode,
// turns the processor on while the mouse is pressed anywhere in the editor.
class AP_Editor : public juce::AudioProcessorEditor
{
public:
    // Takes ownership of the panel (through the bar).
    AP_Editor (ColorShiftingComponent* panel, InternalPlugin* processor);
    ~AP_Editor() override;

    void resized() override;
    void childBoundsChanged (juce::Component* child) override;
    void paint (juce::Graphics& g) override;
    void parentHierarchyChanged() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key) override;
    bool keyStateChanged (bool isKeyDown) override;

    ColorShiftingComponent* getPanel() const noexcept;
    InternalPlugin* getProcessor() const noexcept { return processor; }
    AP_Layout& getLayout() noexcept { return layout; }

    // Appends a control to the top bar, after the automation button; the caller keeps ownership.
    void addTopBarComponent (juce::Component* component);
    const juce::Array<juce::Component*>& getTopBarComponents() const noexcept { return layout.getTopBarComponents(); }

private:
    bool isLiveOn() const;
    void tellParentOfOwnSize();

    AP_Layout layout;
    InternalPlugin* processor;
    std::shared_ptr<MySharedData> sharedData;
    // While the frame snaps back to its natural size, the nested layout keeps that size.
    bool snapping = false;
    // What a closed tooltip, menu or dialog covered is painted again (one repainter for all frames).
    juce::SharedResourcePointer<UncoveredAreaRepainter> uncoveredAreas;
    // While the frame is on the screen, its display's frames drive the message-thread clock of the timed views
    // and hand-offs, so that the thread wakes once per frame for all of them.
    SharedTicker::Pulse tickerPulse;
    juce::VBlankAttachment tickerBeat { this, [this] { tickerPulse.beat(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AP_Editor)
};
