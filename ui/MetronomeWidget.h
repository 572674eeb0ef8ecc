#pragma once

#include "framework/MySharedData.h"
#include "framework/SharedTicker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The beat display of the shared transport: one cell per beat of the bar, filled up to the current beat.
class MetronomeDisplay : public juce::Component, public SharedTimer
{
public:
    MetronomeDisplay();

    void paint (juce::Graphics&) override;
    void timerCallback() override { repaint(); }

    // The cells filled at a position: beat within the bar + 1; 0 without a tempo or a time signature.
    static int filledCells (const juce::AudioPlayHead::PositionInfo&);
    void paintPosition (juce::Graphics&, const juce::AudioPlayHead::PositionInfo&);

private:
    std::shared_ptr<MySharedData> sharedData;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetronomeDisplay)
};

// Tap tempo and tempo entry for the shared transport, with its beat display.
class MetronomeWidget : public juce::Component,
                        public SharedTimer,
                        public juce::Button::Listener,
                        public juce::Label::Listener
{
public:
    static constexpr double tapTimeoutMs = 2000.0;

    MetronomeWidget();
    ~MetronomeWidget() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    void buttonClicked (juce::Button*) override;
    void labelTextChanged (juce::Label*) override;

    // Typed tempo text as beats per minute: the number clamped to 20..300; NaN and letters read as 0.
    static double tempoFromText (const juce::String& text);

    juce::Label tempoLabel;
    juce::TextButton tapButton { "Tap" };
    MetronomeDisplay display;
    double lastShownTempo = 120.0;
    double tapTime = 0.0;

    // The tap clock in milliseconds (replaceable by tests).
    std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes(); };

private:
    void restoreTapColours();

    std::shared_ptr<MySharedData> sharedData;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetronomeWidget)
};
