#pragma once

#include "modulation/AutoMod.h"

// The meta modulator (code 5): one knob "Meta" from -100 to 100 % whose value, divided by 100, is the
// modulator's output over the whole block. It lives in its processor's meta list; the modulation rack shows
// its own panel for it.
class MetaMod : public AutoMod, public juce::ChangeListener
{
public:
    MetaMod();
    ~MetaMod() override;

    void modStateChanged (bool) override {}
    void processMod (ModState* state) override;
    // The knob's value travels with the session.
    void saveToTree (juce::ValueTree tree) override;
    void loadFromTree (juce::ValueTree tree) override;
    juce::Component* createModUI() override { return nullptr; }
    juce::Array<MidiParam*> getParams() override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    MidiParam metaParam;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetaMod)
};
