#pragma once

#include "framework/SharedTicker.h"
#include "rack/CollapsingRowUI.h"
#include "rack/DynamicControl.h"

#include <memory>

// The details row of the main editor: shows the rack strip of the processor the performer last worked with,
// following the focused processor every 100 ms unless its lock is on. A known plug-in dropped on it is added to
// the shown chain.
class PadDetailsRow : public DynamicControl,
                      public juce::ChangeListener,
                      public juce::DragAndDropContainer,
                      public juce::Button::Listener,
                      public juce::DragAndDropTarget,
                      public SharedTimer
{
public:
    explicit PadDetailsRow (EffectsReferencer* model);
    ~PadDetailsRow() override;

    // Points the strip at a host and rebuilds it (nothing for none or while locked).
    void showHost (EffectsHost* host);

    // The row hides its resize corner at every layout anyway.
    void setResizeCornerVisible (bool shouldShow) { resizer.setVisible (shouldShow); }
    bool isResizeCornerVisible() const { return resizer.isVisible(); }
    EffectsHost* getShownHost() const { return shownHost.get(); }
    CollapsingRowUI& getStrip() noexcept { return *strip; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::DrawableButton& getLockButton() noexcept { return lockButton; }

    void timerCallback() override;
    void buttonClicked (juce::Button* button) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent&) override {}
    using DynamicControl::keyPressed;
    bool keyPressed (const juce::KeyPress&, juce::Component*) override { return true; }
    void focusGained (FocusChangeType) override { repaint(); }
    void focusLost (FocusChangeType) override { repaint(); }
    void resized() override;
    void paint (juce::Graphics& g) override;

    bool isInterestedInDragSource (const SourceDetails&) override { return true; }
    void itemDropped (const SourceDetails& details) override;

    // A drag that leaves the program carries no files and no text.
    bool shouldDropFilesWhenDraggedExternally (const SourceDetails&, juce::StringArray&, bool&) override
    {
        return false;
    }
    bool shouldDropTextWhenDraggedExternally (const SourceDetails&, juce::String&) override { return false; }

    // "PadDetailsRow" followed by the letters, digits and underscores of a name.
    static juce::String idFor (const juce::String& name);

private:
    juce::WeakReference<EffectsHost> shownHost;
    juce::Viewport viewport{ "prop view viewport" };
    std::unique_ptr<CollapsingRowUI> strip;
    juce::DrawableButton lockButton{ "lock", juce::DrawableButton::ImageFitted };
    std::unique_ptr<juce::Drawable> lockOffImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PadDetailsRow)
};
