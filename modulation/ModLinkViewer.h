#pragma once

#include "modulation/AutoMod.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/QL_Slider.h"
#include "ui/StrokeOutline.h"
#include "ui/SyncRepaintProxy.h"

#include <functional>

class InternalPlugin;
class MidiParam;

// The amount of one modulation link in percent (-100 … 100), over two bars that show the modulator's live
// output growing from the middle.
class ModSlider : public juce::Slider
{
public:
    explicit ModSlider (AutoMod::Ptr modulator);
    ~ModSlider() override;

    void paint (juce::Graphics&) override;

    AutoMod::Ptr mod;

private:
    SyncRepaintProxy repaintProxy{*this};
    // The two output bars and their gradient as last painted.
    juce::FillType barsFill;
    juce::Path bars[2];
    float barsEnd = -1.0f, barsWidth = -1.0f, barsHeight = -1.0f;
    juce::Colour barsColour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModSlider)
};

//==============================================================================
// A small floating window that lists modulation links and edits their amounts: parameter-centric (the
// modulators that move one parameter, each with its amount and kind icon) or modulator-centric (the parameters
// one modulator moves, each with its own slider and the amount). Its add button offers more modulators or
// parameters. It belongs to nobody: a temporary desktop window that deletes itself when it loses the focus, a
// few seconds after the mouse left it, or when its processor or parameter is gone.
class ModLinkViewer : public ColorShiftingComponent, public juce::Timer, public juce::DeletedAtShutdown
{
public:
    using MenuHandler = std::function<void (int)>;

    ModLinkViewer (InternalPlugin* processor, MidiParam* param);
    ModLinkViewer (InternalPlugin* processor, AutoMod::Ptr modulator);
    ~ModLinkViewer() override;

    InternalPlugin* getProcessor() const noexcept { return processor.get(); }
    MidiParam* getParam() const noexcept { return param.get(); }
    AutoMod* getModulator() const noexcept { return mod.get(); }
    bool isParamCentric() const noexcept { return param != nullptr; }

    void buildParamCentric();
    void buildModCentric();
    void rebuild();
    void showAddModMenu();
    void showAddParamMenu();

    // Shows a menu at the mouse; its result goes to the handler (0 when dismissed). The last menu shown and its
    // handler stay readable, since a popup cannot be clicked where no one looks at it.
    virtual void showMenu (juce::PopupMenu menu, MenuHandler handler);
    juce::PopupMenu lastMenu;
    MenuHandler lastMenuHandler;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void focusLost (FocusChangeType) override;
    void resized() override;
    void timerCallback() override;

    // Removes the viewer from the desktop and deletes it.
    void close();

    bool closing = false;
    int ticksOutside = 0;

    juce::OwnedArray<ModSlider> amountSliders;
    juce::OwnedArray<juce::DrawableButton> iconButtons;
    juce::OwnedArray<QL_Slider> paramSliders;
    juce::DrawableButton addButton{"add", juce::DrawableButton::ImageFitted};
    juce::Label title;

    static constexpr int closeAfterTicks = 30;
    static constexpr int fadeMs = 333, deleteAfterMs = 350;

private:
    void setUp();
    // The parameter links go to: the viewed parameter's mirror source, or the parameter itself.
    MidiParam* linkedParam() const;
    // The processor's three lists, each entry read under its list's lock.
    AutoMod::ModList allModulators() const;
    void paramCentricAmount (AutoMod::Ptr modulator, juce::WeakReference<MidiParam> target, double value);

    juce::WeakReference<InternalPlugin> processor;
    juce::WeakReference<MidiParam> param;
    const bool startedParamCentric;
    AutoMod::Ptr mod;
    juce::ComponentDragger dragger;
    // The frame's face and outline, kept for the size they were built for.
    juce::Path frameBox, frameEdge;
    StrokeOutline frameOutline;
    juce::Rectangle<int> frameFor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModLinkViewer)
};
