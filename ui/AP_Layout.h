#pragma once

#include "framework/SharedTicker.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/GlowOverlay.h"
#include "ui/MetronomeWidget.h"
#include "ui/PassThroughTooltipWindow.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <set>
#include <vector>

class InternalPlugin;
class MidiParam;
class ColorShifter;
class NotificationScreen;
class PresetQuickLaunch;
class QL_Button;

// The top bar of every editor and the processor's panel under it: the power, live and automation toggles, the
// controls a processor adds, the preset selector with its stepping, browse, save and refresh buttons, the
// favourites toggle and the main menu. Optionally the favourite presets sit between the bar and the panel and
// the modulation row under the panel. The bar paints the whole editor's background and, over its children, a
// glow that shows while the processor is off or in live mode. It owns the panel.
class AP_Layout : public ColorShiftingComponent,
                  public juce::Button::Listener,
                  public juce::ComboBox::Listener,
                  public juce::AudioProcessorListener,
                  public SharedTimer
{
public:
    // Main menu ids.
    enum MenuIds
    {
        accountItem = 1,
        audioSettingsItem = 2,
        colorsItem = 3,
        mixModsItem = 4,
        showDebugItem = 6,
        refreshCurrentPresetItem = 7,
        refreshAllPresetsItem = 8,
        downloadAllPackPresetsItem = 9,
        exportCurrentItem = 10,
        exportAllPacksItem = 11,
        noGraphPaintingItem = 12,
        noAudioProcessingItem = 13
    };

    AP_Layout (juce::Component* panel, InternalPlugin* processor);
    ~AP_Layout() override;

    void setAutomationToolsShown (bool shouldShow);
    void setAutomationButtonVisible (bool shouldBeVisible);
    void setFavouritesShown (bool shouldShow);
    // Appends a control the processor adds; the caller keeps it. Its visibility is left as it is.
    void addTopBarComponent (juce::Component* component);
    const juce::Array<juce::Component*>& getTopBarComponents() const noexcept { return topBarComponents; }

    // The main menu as it would open now, and the handler of its results. A result for a bar that has been
    // deleted meanwhile touches nothing.
    juce::PopupMenu buildMainMenu();
    static void handleMenuResult (juce::Component::SafePointer<AP_Layout> bar, int result);

    juce::Component* getPanel() const noexcept { return panel.get(); }
    InternalPlugin* getProcessor() const noexcept { return processor; }
    juce::Point<float> getNaturalPanelSize() const noexcept { return naturalPanelSize; }

    // Set by the frame while the panel is shown alone, filling the frame.
    void setMiniView (bool shouldBeMini) noexcept { miniView = shouldBeMini; }
    bool isMiniView() const noexcept { return miniView; }
    // The background glow is rebuilt at the next paint.
    void markGlowStale() noexcept { glowStale = true; }
    const juce::Image& getGlowImage() const noexcept { return glowImage; }
    // 0 normal, 1 off, 2 live.
    int getDisplayState() const noexcept { return displayState; }

    // The bar's parts, for the frame and for inspection.
    QL_Button& getPowerButton() noexcept { return *powerButton; }
    QL_Button& getLiveButton() noexcept { return *liveButton; }
    juce::DrawableButton& getAutomationButton() noexcept { return automationButton; }
    juce::DrawableButton& getFavouritesButton() noexcept { return favouritesButton; }
    juce::DrawableButton& getMenuButton() noexcept { return menuButton; }
    juce::DrawableButton& getSaveButton() noexcept { return saveButton; }
    juce::DrawableButton& getBrowseButton() noexcept { return browseButton; }
    juce::DrawableButton& getRefreshButton() noexcept { return refreshButton; }
    juce::TextButton& getNextButton() noexcept { return nextButton; }
    juce::TextButton& getPreviousButton() noexcept { return previousButton; }
    // The preset chooser and the modulator row, as the composition root made them (an empty component when
    // nothing makes them).
    juce::Component& getPresetSelector() noexcept { return *presetSelector; }
    PresetQuickLaunch& getQuickLaunch() noexcept { return *quickLaunch; }
    juce::Component& getModRow() noexcept { return *modRow; }
    MetronomeWidget& getMetronome() noexcept { return metronome; }
    NotificationScreen& getNotificationScreen() noexcept { return *notificationScreen; }
    ColorShifter* getColorShifter() const noexcept;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void childBoundsChanged (juce::Component* child) override;
    bool keyPressed (const juce::KeyPress& key) override;
    bool keyStateChanged (bool isKeyDown) override;

    void buttonClicked (juce::Button* button) override;
    void comboBoxChanged (juce::ComboBox*) override {}
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void timerCallback() override;

private:
    void applyMenuResult (int result);
    void openInScreen (const juce::String& title, juce::Component* content);
    void rebuildGlow (float scale);
    bool isEnabledOff() const;
    bool isLiveOn() const;
    bool isLiveNonZero() const;
    // Every parameter a key can press, the base ones included.
    std::vector<MidiParam*> getKeyTargets() const;

    std::unique_ptr<juce::Component> panel;
    std::unique_ptr<NotificationScreen> notificationScreen;
    MetronomeWidget metronome;
    std::unique_ptr<QL_Button> powerButton, liveButton;
    std::unique_ptr<juce::Component> spareSlot1, spareSlot2;
    std::unique_ptr<juce::Component> modRow;
    juce::DrawableButton automationButton{"Automation Tools", juce::DrawableButton::ImageFitted};
    std::unique_ptr<PresetQuickLaunch> quickLaunch;
    juce::DrawableButton favouritesButton{"favorites", juce::DrawableButton::ImageFitted};
    juce::Array<juce::Component*> topBarComponents;
    InternalPlugin* processor = nullptr;
    std::unique_ptr<juce::Component> presetSelector;
    juce::TextButton nextButton{">"}, previousButton{"<"};
    juce::DrawableButton menuButton{"menu", juce::DrawableButton::ImageFitted};
    juce::DrawableButton saveButton{"save program", juce::DrawableButton::ImageFitted};
    juce::DrawableButton browseButton{"browse presets", juce::DrawableButton::ImageFitted};
    juce::DrawableButton refreshButton{"Refresh", juce::DrawableButton::ImageFitted};
    juce::DrawablePath favouritesStar;
    juce::Image glowImage;
    GlowOverlay glowOverlay;
    bool glowStale = true;
    float pixelScale = 1.0f;
    int displayState = 0;
    juce::Point<int> lastWindowPosition; // where the window was when the glow was laid
    juce::SharedResourcePointer<PassThroughTooltipWindow> tooltipWindow;
    // The colour picker while it is open: it deletes itself when it closes, the bar when the bar goes first.
    juce::Component::SafePointer<juce::Component> colorShifter;
    juce::Point<float> naturalPanelSize;
    bool miniView = false;
    // Key codes offered as presses and not yet reported released: auto-repeats are not offered again.
    std::set<int> heldKeys;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AP_Layout)
};
