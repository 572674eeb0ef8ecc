#pragma once

#include "rack/EffectsReferencer.h"
#include "ui/ColorShiftingComponent.h"

class EffectsHost;

// The strip of one host's rows, left to right, ended by an "add" button that appends an effect slot. Each row's
// width and open panel are kept in the host's UI state tree, so a rebuilt strip comes back as it was left. A row
// dragged out of the window opens a copy of itself as a window of its own.
class CollapsingRowUI : public ColorShiftingComponent,
                        public juce::ChangeBroadcaster,
                        public juce::ChangeListener,
                        public juce::Button::Listener,
                        public juce::ValueTree::Listener
{
public:
    // Chains readers restore at most this many slots, so the add button stops there.
    static constexpr int maxSlots = 12;

    explicit CollapsingRowUI (EffectsReferencer::Ptr model);
    ~CollapsingRowUI() override;

    // Stores the current rows' state into the host they came from, then makes and restores the host's rows.
    void rebuildRows();
    // Points the strip at another host (or none); the rows follow at the next rebuild.
    void setHost (EffectsHost* newHost);
    EffectsHost* getHost() const { return host.get(); }

    int getNumRows() const noexcept { return rows.size(); }
    juce::Component* getRow (int index) const noexcept { return rows[index]; }
    juce::DrawableButton& getAddButton() noexcept { return addButton; }
    EffectsReferencer* getModel() const noexcept { return model.get(); }

    void resized() override;
    void paint (juce::Graphics& g) override;
    void childBoundsChanged (juce::Component* child) override;
    void buttonClicked (juce::Button* button) override;
    // The host's change messages: when its chain has more or fewer slots than the strip has effect rows (a
    // restored chain grows the host), the rows are made again.
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    bool isNarrowerThanParent() const;
    int countEffectRows() const;
    void listenTo (EffectsHost* newHost);
    void storeState();
    void popOut (int index);

    juce::ValueTree uiState;
    juce::DrawableButton addButton{ "add", juce::DrawableButton::ImageFitted };
    EffectsReferencer::Ptr model;
    juce::WeakReference<EffectsHost> host;
    juce::WeakReference<EffectsHost> listenedHost;
    juce::OwnedArray<juce::Component> rows;
    juce::WeakReference<EffectsHost> stateHost;
    bool rebuilding = false;
    bool layingOut = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CollapsingRowUI)
};
