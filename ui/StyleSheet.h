#pragma once

#include "ui/PlacedText.h"
#include "ui/StyleIcon.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The program's one look-and-feel. It turns a seed colour into a small palette, publishes it under the
// program's own colour ids and JUCE's widget colour ids, holds the two typefaces every text is drawn with,
// owns the vector icon set and draws every plain JUCE widget.
//
// One instance is the process-wide default (see ensureStyleSheet); components that want their own palette
// own private instances and must call setLookAndFeel (nullptr) on themselves and their children before
// deleting them. Everything here runs on the message thread.
class StyleSheet : public juce::LookAndFeel_V4, public juce::DeletedAtShutdown
{
public:
    // The program's own colour ids. textColourId and trackColourId share their names with JUCE widget
    // colour ids: inside a class derived from a JUCE widget, always write StyleSheet::textColourId.
    enum ColourIds
    {
        panelColourId = 10000,
        sectionColourId = 10001,
        strongColourId = 10002,
        accentColourId = 10005,
        textColourId = 10006,
        secondTextColourId = 10007,
        textAccentColourId = 10008,
        controlColourId = 10020,
        seedColourId = 10021,
        linkColourId = 10023,
        greenColourId = 10025,
        yellowColourId = 10028,
        lightBlueColourId = 10029,
        tagFillColourId = 10031,
        tagTextColourId = 10032,
        trackColourId = 10034
    };

    struct Palette
    {
        juce::Colour seed, panel, track, section, control, strong, accent, text, secondText, textAccentQuarter,
            textAccentHalf;
    };

    // The process-wide pair of faces, shared by every instance.
    struct Typefaces
    {
        Typefaces();
        juce::Typeface::Ptr regular;
        juce::Typeface::Ptr italic;
    };

    StyleSheet();
    // A sheet seeded with that colour from the start: its colours and icons are built once.
    explicit StyleSheet (juce::Colour seed);
    ~StyleSheet() override;

    static juce::Colour getDefaultSeed();
    static Palette buildPalette (juce::Colour seed);
    static std::shared_ptr<Typefaces> getSharedTypefaces();

    // Rebuilds the palette, every colour id and every icon. Repaints nothing: callers send a
    // look-and-feel change to their top-level component afterwards.
    void setSeedColour (juce::Colour seed);
    void applyJuceColourIds();
    void createIconPaths();

    const Palette& getPalette() const noexcept { return palette; }
    const Typefaces& getTypefaces() const noexcept { return *typefaces; }

    // Fonts
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;
    juce::Font getLabelFont (juce::Label&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Font getPopupMenuFont() override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    int getDefaultScrollbarWidth() override;

    // Drawing (StyleSheetDrawing.cpp)
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                        bool isMouseDown) override;
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;
    void drawDrawableButton (juce::Graphics&, juce::DrawableButton&, bool shouldDrawButtonAsHighlighted,
                             bool shouldDrawButtonAsDown) override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTreeviewPlusMinusBox (juce::Graphics&, const juce::Rectangle<float>& area,
                                   juce::Colour backgroundColour, bool isOpen, bool isMouseOver) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float minSliderPos, float maxSliderPos, const juce::Slider::SliderStyle,
                           juce::Slider&) override;
    void drawLinearSliderThumb (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                float minSliderPos, float maxSliderPos, const juce::Slider::SliderStyle,
                                juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;
    void drawResizableFrame (juce::Graphics&, int w, int h, const juce::BorderSize<int>&) override;
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;
    int getTabButtonBestWidth (juce::TabBarButton&, int tabDepth) override;
    void drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&) override;
    void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName,
                                int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                                int columnFlags) override;

    // What a label shows for its text: one "*" per character for password fields, unless the text is one
    // of the field captions.
    static juce::String getDisplayedLabelText (const juce::Label&);
    // Where and in which font a label's text and a text button's text are drawn.
    PlacedText placeLabelText (juce::Label&);
    PlacedText placeButtonText (juce::TextButton&);
    // Where a popup menu's plain item draws its text beside the tick or icon column (and left of a sub-menu's
    // arrow), and where a section header draws its name, in an item of that area.
    PlacedText placePopupMenuItemText (juce::Rectangle<int> area, const juce::String& text, bool hasSubMenu,
                                       bool hasIcon);
    PlacedText placePopupMenuSectionHeader (juce::Rectangle<int> area, const juce::String& sectionName);

    float contrast = 0.0f;
    float saturation = 0.0f;

private:
    std::shared_ptr<Typefaces> typefaces;

public:
    // The icon set, in its fixed order. Consumers copy what they take.
    StyleIcon powerIcon, powerOnIcon, liveIcon, recordIcon, recordOnIcon, stackIcon, playIcon, pauseIcon,
        playOnIcon, sampleIcon, cueIcon, stopIcon, downloadOnIcon, stopOnIcon, loadItemIcon, downloadIcon, saveIcon,
        miniViewIcon, removeIcon, padIdleIcon, playModeIcon, loopIcon, muteIcon, invertIcon, deckButtonIcon,
        deckButtonIcon2, windowIcon, trackIcon, trackOnIcon, menuIcon, packIcon, accountIcon, accountOnIcon,
        searchOnlineIcon, searchOnlineOnIcon, searchLocalIcon, searchLocalOnIcon, magnifierIcon, fxRackIcon, learnIcon, audioIcon, quantizeIcon, addIcon, addOnIcon,
        loadIcon, fileIcon, syncIcon, linksIcon, lockIcon, pinIcon, velocityIcon, aftertouchIcon, mpeXIcon,
        mpeYIcon, noteIcon, releaseIcon, purchaseIcon, browseIcon, zoomIcon, imageIcon, onlineIcon, adsrIcon,
        controlsIcon, noiseWaveIcon, lfoIcon, colorsIcon, settingsIcon, linkIcon, refreshIcon, seqIcon,
        envFollowerIcon, modsIcon, lowPassIcon, highPassIcon, bandPassIcon, notchIcon, lowShelfIcon, highShelfIcon,
        peakIcon, lpBpHpIcon, lpNotchHpIcon, lsPeakHsIcon, viewIcon, viewOnIcon, packInstalledIcon, packMissingIcon;

private:
    Palette palette;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StyleSheet)
};
