#pragma once

#include "framework/SharedTicker.h"
#include "modulation/AutoMod.h"
#include "modulation/LinkTargetPress.h"
#include "modulation/MetaModPanel.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/SharedDrawing.h"
#include "ui/StrokeOutline.h"
#include "ui/SyncRepaintComponent.h"

#include <memory>

class InternalPlugin;
class MidiModPanel;
class StyleSheet;

// The modulation rack of one processor: its modulators side by side as slots in a horizontally scrolling strip
// that ends in a "+" button, its meta knobs in a panel on the left and its MIDI modulators on the right. The row
// owns no modulator; it mirrors the processor's lists, following the processor's modulator changes, the
// process-wide selection and a 100 ms repair timer. A slot is wide (showing its editor) while its modulator is
// the selected one or its pin is on. Message thread only.
class ModRow : public ColorShiftingComponent, public juce::ChangeListener, public SharedTimer
{
public:
    // One slot: the modulator's name, its editor while expanded or a graph of its recent output while
    // collapsed, and five icon buttons (enable, clear, link, show links, pin) that appear while the mouse is
    // over it. Its link button starts link mode; it hears every press of the application.
    class ModContainer : public SyncRepaintComponent, public juce::ChangeListener
    {
    public:
        explicit ModContainer (AutoMod::Ptr modulator);
        ~ModContainer() override;

        void setModulator (AutoMod::Ptr newModulator);
        void applyColour (juce::Colour base);
        bool isPinned() const { return pinButton.getToggleState(); }
        void updateButtons();

        AutoMod* getModulator() const noexcept { return mod.get(); }
        juce::Component* getEditor() const noexcept { return editor.get(); }
        // True when the modulator gave no editor (the repair timer then does not wait for one).
        bool hasNoEditorToShow() const noexcept { return editor == nullptr; }
        // Expanded: the modulator is the selected one (inside a row) or the pin is on.
        bool isExpanded() const;
        bool isSelectedInRow() const;

        void paint (juce::Graphics&) override;
        void resized() override;
        void focusLost (FocusChangeType) override { resized(); }
        void changeListenerCallback (juce::ChangeBroadcaster* source) override;

        // Every press of the application, after the pressed component's own handling.
        void handleGlobalPress (const juce::MouseEvent& e);

        // The click actions of the buttons.
        void enableAction();
        void clearAction();
        void linkAction();
        void pinAction();
        void showLinksAction();

        // Icon colours from a base colour.
        static juce::Colour offColourFor (juce::Colour base);
        static juce::Colour onColourFor (juce::Colour base);

        // The history graph's path in the slot's pixels (empty when the slot shows no graph), kept by the slot.
        const juce::Path& buildHistoryPath();

        AutoMod::Ptr mod;
        juce::DrawableButton enableButton{"IO", juce::DrawableButton::ImageFitted};
        juce::DrawableButton clearButton{"clearButton", juce::DrawableButton::ImageFitted};
        juce::DrawableButton linkButton{"link", juce::DrawableButton::ImageFitted};
        juce::DrawableButton showLinksButton{"showLinks", juce::DrawableButton::ImageFitted};
        juce::DrawableButton pinButton{"pin", juce::DrawableButton::ImageFitted};

    private:
        bool isWorking() const;
        ModRow* findRow() const;
        void setIcons (juce::DrawableButton& button, const juce::DrawablePath& icon, juce::Colour base, float thickness);
        void fade (juce::Component& button);
        // Seeds the own sheet (its track colour at alpha 0.33).
        void seedSheet (juce::Colour base);
        // What a sheet seeded with that colour adds: the track colour, and the colour remembered.
        void keepSeed (juce::Colour base);
        void setButtonImages (juce::Colour base);

        std::unique_ptr<StyleSheet> sheet;
        juce::Colour seededWith;

        // What the paint keeps between frames: the face's gradient and outline, the title and its font, the
        // history's values, path and stroke outline.
        juce::FillType backgroundFill;
        juce::Colour backgroundColour;
        int backgroundHeight = -1;
        juce::Path backgroundBox;
        juce::Rectangle<int> backgroundFor;
        juce::Font titleFont{fontWithKerning (12.0f, 0.075f, juce::Font::italic)};
        juce::String title, titleName;
        int titleKind = -1;
        juce::Array<float> historyValues;
        juce::Path historyPath;
        StrokeOutline historyOutline;
        std::unique_ptr<juce::Component> editor;
        LinkTargetPress::GlobalPressListener pressListener;

        // The pointer's comings and goings over the slot and over everything inside it (its editor covers most of
        // it): the buttons show wherever over the slot the pointer rests.
        struct HoverWatch : public juce::MouseListener
        {
            explicit HoverWatch (ModContainer& s) : slot (s) {}
            void mouseMove (const juce::MouseEvent&) override { slot.updateButtons(); }
            void mouseEnter (const juce::MouseEvent&) override { slot.updateButtons(); }
            void mouseExit (const juce::MouseEvent&) override { slot.updateButtons(); }
            ModContainer& slot;
        } hoverWatch{*this};

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModContainer)
    };

    explicit ModRow (InternalPlugin* processorToShow);
    ~ModRow() override;

    InternalPlugin* getProcessor() const noexcept { return processor; }
    MetaModPanel& getMetaPanel() noexcept { return *metaPanel; }
    juce::Component& getMidiPanel() noexcept;
    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::Component& getStrip() noexcept { return content; }
    juce::TextButton& getAddButton() noexcept { return addButton; }

    int getNumSlots() const;
    ModContainer* getSlot (int index) const;

    // Brings the slots into line with the processor's modulator list and lays the row out.
    void layoutModContainers();
    // Recolours the slots and lays the row out (only once the row can paint).
    void refreshContainers();

    // The repair timer's checks: true when the row no longer matches the processor's lists.
    bool needsRepair();

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void timerCallback() override;

    int focusIndex = 0;

    // The slot animation (ms).
    static constexpr int slotAnimationMs = 333;

private:
    void addStep();
    // The MIDI panel's collapsed state and rebuild.
    bool isMidiPanelCollapsed() const;
    void rebuildMidiPanel();

    juce::TextButton addButton{"+", "+"};
    juce::OwnedArray<ModContainer> slots;
    juce::CriticalSection slotLock;
    juce::Viewport viewport;
    juce::Component content;
    std::unique_ptr<MetaModPanel> metaPanel;
    std::unique_ptr<MidiModPanel> midiPanel;
    InternalPlugin* processor;
    // The background's gradient as last painted.
    juce::FillType backgroundFill;
    juce::Colour backgroundColour;
    int backgroundHeight = -1;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ModRow)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModRow)
};
