#pragma once

#include "rack/EffectSelector.h"
#include "rack/PluginReferencer.h"
#include "rack/XY_EffectPad.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/QL_Button.h"
#include "ui/QL_Slider.h"

#include <memory>

// One slot of the effects rack: the effect selector, the slot's "enabled" toggle, buttons for the plug-in window
// and the preset browser, and, by shape, a column of sliders on the slot's own parameters (tall), an XY pad on
// its first two (square), or a single slider (compact). A known plug-in dropped on it loads into the slot.
class EffectPanel : public ColorShiftingComponent,
                    public juce::ChangeListener,
                    public juce::AsyncUpdater,
                    public juce::DragAndDropTarget
{
public:
    enum class Layout
    {
        none,
        compact,
        tall,
        square
    };

    explicit EffectPanel (PluginReferencer* slot);
    ~EffectPanel() override;

    // Moves the whole panel, its controls included, to another slot; none is ignored.
    void setSlot (PluginReferencer* newSlot);
    void refresh();

    PluginReferencer* getSlot() const noexcept { return slot.get(); }
    EffectSelector& getSelector() noexcept { return selector; }
    QL_Button& getEnableButton() noexcept { return *enableButton; }
    juce::DrawableButton& getViewButton() noexcept { return viewButton; }
    juce::DrawableButton& getBrowseButton() noexcept { return browseButton; }
    XY_EffectPad& getPad() noexcept { return pad; }
    int getNumSliders() const noexcept { return sliders.size(); }
    QL_Slider* getSlider (int index) const noexcept { return sliders[index]; }
    Layout getLayout() const noexcept { return layout; }
    bool isDragActive() const;

    void resized() override;
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent&) override { repaint(); }
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void handleAsyncUpdate() override { refresh(); }

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

private:
    // The known plug-in a drag description names by file or identifier, if any.
    std::unique_ptr<juce::PluginDescription> findDropped (const SourceDetails& details) const;
    void setDragActive (bool active);
    void makeEnableButton();
    void layOutTall (int w, int h);
    void openPresetBrowser();

    PluginReferencer::Ptr slot;
    EffectSelector selector;
    juce::OwnedArray<QL_Slider> sliders;
    std::unique_ptr<QL_Button> enableButton;
    juce::DrawableButton viewButton{ "viewPlugin", juce::DrawableButton::ImageFitted };
    juce::DrawableButton browseButton{ "browse presets", juce::DrawableButton::ImageFitted };
    XY_EffectPad pad;
    Layout layout = Layout::none;
    bool layingOut = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectPanel)
};
