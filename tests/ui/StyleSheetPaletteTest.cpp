/*
 * Pins down what a seed colour turns into: the palette, the colour ids and the JUCE scheme. It
 * also covers the fonts and the installing of the default look-and-feel. The colours run from
 * buildPalette, a static step from seed to palette, through setSeedColour, which publishes them,
 * to findColour, where widgets read them. Tests that change a seed use a private StyleSheet, since
 * the default one is shared between tests. The thread test swaps the default and puts it back at
 * its end.
 */
#include "UiTestSupport.h"

#include "ui/SharedDrawing.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

using ql::test::defaultStyleSheet;
using ql::test::hex;

namespace
{
// One row of the parameterised test: a seed and the colours expected from it, as hex digits with
// alpha first.
struct PaletteCase
{
    juce::uint32 seed;
    const char* panel;
    const char* accent; // nullptr: not checked
};

class PaletteFromSeed : public ::testing::TestWithParam<PaletteCase>
{
};
} // namespace

TEST (StyleSheetPalette, DefaultSeedGivesTheDocumentedPalette)
{
    EXPECT_EQ (hex (StyleSheet::getDefaultSeed()), "ff14181a");
    const auto p = StyleSheet::buildPalette (StyleSheet::getDefaultSeed());
    EXPECT_EQ (hex (p.panel), "ff1c1f21");
    EXPECT_EQ (hex (p.track), "ff16181a");
    EXPECT_EQ (hex (p.section), "ff2b3135");
    EXPECT_EQ (hex (p.control), "ff4c555d");
    EXPECT_EQ (hex (p.strong), "ff52616b");
    EXPECT_EQ (hex (p.accent), "ffce895b");
    EXPECT_EQ (hex (p.text), "e6f2f2f3");
    EXPECT_EQ (p.secondText, p.text);

    auto& sheet = defaultStyleSheet();
    EXPECT_EQ (hex (sheet.findColour (StyleSheet::tagFillColourId)), "26e7d4c8");
    EXPECT_EQ (hex (sheet.findColour (StyleSheet::tagTextColourId)), "f2f2e3d9");
    EXPECT_EQ (hex (sheet.findColour (StyleSheet::linkColourId)), "f7bcbcef");
    // An alpha of 0.15 is 38 of 255, the leading 26 of the tag fill 26e7d4c8.
    EXPECT_EQ (sheet.findColour (StyleSheet::tagFillColourId), p.textAccentQuarter.withAlpha (0.15f));
}

TEST_P (PaletteFromSeed, BranchAndAccent)
{
    const auto& c = GetParam();
    const auto p = StyleSheet::buildPalette (juce::Colour (c.seed));
    EXPECT_EQ (hex (p.panel), c.panel);
    if (c.accent != nullptr)
    {
        EXPECT_EQ (hex (p.accent), c.accent);
    }
}

// The greys 80 and 7f are one step apart but fall on different sides of a branch: the first keeps
// its own value as the panel, the second gives a panel of 40. Black gives a panel of 1a, lighter
// than the seed.
INSTANTIATE_TEST_SUITE_P (Seeds, PaletteFromSeed,
                          ::testing::Values (PaletteCase { 0xff808080, "ff808080", "ffce6f5b" },
                                             PaletteCase { 0xff7f7f7f, "ff404040", nullptr },
                                             PaletteCase { 0xff000000, "ff1a1a1a", "ffcec6b2" }));

TEST (StyleSheetPalette, AlphaOfTheSeedDoesNotChangeThePalette)
{
    const auto a = StyleSheet::buildPalette (juce::Colour (0xff14181a));
    const auto b = StyleSheet::buildPalette (juce::Colour (0x8014181a));
    // Pointers to members let one loop compare the fields of both palettes. The seed is among
    // them, so the stored seed must not carry the alpha either. A field added to Palette has to be
    // listed here to be compared.
    const juce::Colour StyleSheet::Palette::*entries[] = {
        &StyleSheet::Palette::seed,    &StyleSheet::Palette::panel,      &StyleSheet::Palette::track,
        &StyleSheet::Palette::section, &StyleSheet::Palette::control,    &StyleSheet::Palette::strong,
        &StyleSheet::Palette::accent,  &StyleSheet::Palette::text,       &StyleSheet::Palette::secondText,
        &StyleSheet::Palette::textAccentQuarter, &StyleSheet::Palette::textAccentHalf
    };
    for (auto entry : entries)
        EXPECT_EQ (a.*entry, b.*entry);
}

TEST (StyleSheetPalette, WritesItsDiagnosticLines)
{
    // Called before the capture starts, so that building the default sheet cannot write into the
    // captured text.
    defaultStyleSheet();
    ::testing::internal::CaptureStdout();
    {
        StyleSheet privateSheet;
        privateSheet.setSeedColour (juce::Colour (0x8014181a));
        // The COLOR line shows the seed as it was passed, alpha included, in hex without leading
        // zeros: 00123456 prints as 123456.
        privateSheet.setSeedColour (juce::Colour (0x00123456));
    }
    const auto out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ (out, " ::::::: StyleSheet()\nCOLOR ff14181a\nPALETTE BUILT\n"
                    "COLOR 8014181a\nPALETTE BUILT\nCOLOR 123456\nPALETTE BUILT\n");
}

TEST (StyleSheetColourIds, DefaultSeedPublishesOwnAndJuceIds)
{
    auto& sheet = defaultStyleSheet();
    auto id = [&] (int colourId) { return hex (sheet.findColour (colourId)); };

    EXPECT_EQ (id (StyleSheet::panelColourId), "ff1c1f21");
    EXPECT_EQ (id (StyleSheet::textColourId), "e6f2f2f3");
    EXPECT_EQ (id (StyleSheet::secondTextColourId), id (StyleSheet::textColourId));
    EXPECT_EQ (id (StyleSheet::greenColourId), "ff008000");
    EXPECT_EQ (id (StyleSheet::yellowColourId), "ffffff00");
    EXPECT_EQ (id (StyleSheet::lightBlueColourId), "ffadd8e6");
    EXPECT_EQ (id (StyleSheet::trackColourId), "ff16181a");

    // Several JUCE ids are a palette colour at another alpha. The popup and combo box backgrounds
    // are the track colour 16181a at fc and bf, and the text button is the control colour 4c555d
    // at 80, about one half.
    EXPECT_EQ (id (juce::PopupMenu::backgroundColourId), "fc16181a");
    EXPECT_EQ (id (juce::ComboBox::backgroundColourId), "bf16181a");
    EXPECT_EQ (id (juce::TextEditor::highlightColourId), "66f2f2f3");
    EXPECT_EQ (id (juce::PopupMenu::highlightedBackgroundColourId), "8052616b");
    EXPECT_EQ (id (juce::PopupMenu::highlightedTextColourId), "e6f5f5f6");
    EXPECT_EQ (id (juce::Slider::thumbColourId), "ffadc0cc");
    EXPECT_EQ (id (juce::Slider::trackColourId), "ff8f9ea8");
    EXPECT_EQ (id (juce::TextButton::buttonColourId), "804c555d");
    EXPECT_EQ (id (juce::Label::backgroundColourId), "00000000");
    EXPECT_EQ (id (juce::ScrollBar::thumbColourId), "ff4c555d");
    EXPECT_EQ (id (juce::HyperlinkButton::textColourId), "f7bcbcef");

    auto& scheme = sheet.getCurrentColourScheme();
    using UI = juce::LookAndFeel_V4::ColourScheme;
    // The window background is the panel colour, while the default text, default fill and menu
    // background equal the fixed yellow and green ids.
    EXPECT_EQ (hex (scheme.getUIColour (UI::windowBackground)), "ff1c1f21");
    EXPECT_EQ (hex (scheme.getUIColour (UI::defaultText)), "ffffff00");
    EXPECT_EQ (hex (scheme.getUIColour (UI::defaultFill)), "ff008000");
    EXPECT_EQ (hex (scheme.getUIColour (UI::menuBackground)), "ff008000");
}

TEST (StyleSheetColourIds, ASeedChangeReplacesEveryDerivedColourAndKeepsTheFixedOnes)
{
    StyleSheet sheet;
    const int derived[] = { StyleSheet::panelColourId,
                            StyleSheet::textColourId,
                            StyleSheet::secondTextColourId,
                            StyleSheet::trackColourId,
                            StyleSheet::seedColourId,
                            StyleSheet::accentColourId,
                            StyleSheet::tagFillColourId,
                            StyleSheet::tagTextColourId,
                            StyleSheet::linkColourId,
                            juce::PopupMenu::backgroundColourId,
                            juce::ComboBox::backgroundColourId,
                            juce::TextEditor::highlightColourId,
                            juce::PopupMenu::highlightedBackgroundColourId,
                            juce::PopupMenu::highlightedTextColourId,
                            juce::Slider::thumbColourId,
                            juce::Slider::trackColourId,
                            juce::TextButton::buttonColourId,
                            juce::ScrollBar::thumbColourId,
                            juce::HyperlinkButton::textColourId };
    const int fixed[] = { StyleSheet::greenColourId, StyleSheet::yellowColourId, StyleSheet::lightBlueColourId,
                          juce::Label::backgroundColourId };

    std::map<int, juce::Colour> before;
    for (auto id : derived)
        before[id] = sheet.findColour (id);
    for (auto id : fixed)
        before[id] = sheet.findColour (id);
    const auto windowBefore = sheet.getCurrentColourScheme().getUIColour (juce::LookAndFeel_V4::ColourScheme::windowBackground);

    sheet.setSeedColour (juce::Colours::black);

    // A derived colour that happened to come out the same would fail here, so the new seed must be
    // one, like black, that changes the result for all 19 ids.
    for (auto id : derived)
        EXPECT_NE (sheet.findColour (id), before[id]) << "id " << juce::String::toHexString (id);
    for (auto id : fixed)
        EXPECT_EQ (sheet.findColour (id), before[id]) << "id " << juce::String::toHexString (id);
    EXPECT_NE (sheet.getCurrentColourScheme().getUIColour (juce::LookAndFeel_V4::ColourScheme::windowBackground),
               windowBefore);
    EXPECT_EQ (hex (sheet.getCurrentColourScheme().getUIColour (juce::LookAndFeel_V4::ColourScheme::defaultFill)),
               "ff008000");
}

TEST (StyleSheetFonts, FacesFollowTheStyleNotTheName)
{
    auto& sheet = defaultStyleSheet();
    const auto& faces = sheet.getTypefaces();
    ASSERT_NE (faces.regular, nullptr);
    ASSERT_NE (faces.italic, nullptr);

    // Bold gets the regular face, and so does a font named Courier: weight and name are ignored.
    // Italic decides the face, whether it comes from a flag, with or without bold, or from the
    // style name Oblique.
    EXPECT_EQ (sheet.getTypefaceForFont (juce::Font (12.0f)), faces.regular);
    EXPECT_EQ (sheet.getTypefaceForFont (juce::Font (12.0f, juce::Font::bold)), faces.regular);
    EXPECT_EQ (sheet.getTypefaceForFont (juce::Font ("Courier", 12.0f, juce::Font::plain)), faces.regular);
    EXPECT_EQ (sheet.getTypefaceForFont (juce::Font (12.0f, juce::Font::bold | juce::Font::italic)), faces.italic);
    EXPECT_EQ (sheet.getTypefaceForFont (juce::Font ("Any", "Oblique", 12.0f)), faces.italic);

    // Here JUCE itself resolves the font through the default look-and-feel, so this holds while
    // the sheet is the default.
    EXPECT_EQ (juce::Font (12.0f).getTypefacePtr(), faces.regular);
}

TEST (StyleSheetFonts, SizesAndSharing)
{
    auto& sheet = defaultStyleSheet();
    juce::TextButton button;
    // The heights fit seven tenths of the button height with a ceiling of 16: 30 would give 21 and
    // is capped, 20 gives 14 and 10 gives 7.
    EXPECT_FLOAT_EQ (sheet.getTextButtonFont (button, 30).getHeight(), 16.0f);
    EXPECT_FLOAT_EQ (sheet.getTextButtonFont (button, 20).getHeight(), 14.0f);
    EXPECT_FLOAT_EQ (sheet.getTextButtonFont (button, 10).getHeight(), 7.0f);

    juce::Label label;
    juce::ComboBox box;
    for (auto font : { sheet.getLabelFont (label), sheet.getComboBoxFont (box), sheet.getPopupMenuFont() })
    {
        EXPECT_FLOAT_EQ (font.getHeight(), 12.0f);
        EXPECT_FLOAT_EQ (font.getExtraKerningFactor(), 0.075f);
    }
    EXPECT_EQ (sheet.getDefaultScrollbarWidth(), 10);

    StyleSheet second;
    // Equal addresses show that the sheets share one set of typefaces rather than hold equal
    // copies.
    EXPECT_EQ (&second.getTypefaces(), &sheet.getTypefaces());
    EXPECT_EQ (StyleSheet::getSharedTypefaces().get(), &sheet.getTypefaces());
}

TEST (StyleSheetDefault, EnsureStyleSheetRunsOnTheMessageThreadOnly)
{
    // Held here, so that the shared object is built on the message thread and outlives the worker's call.
    const auto shared = MySharedData::getInstance();
    auto& sheet = defaultStyleSheet();
    shared->ensureStyleSheet();
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &sheet) << "an existing StyleSheet is kept";

    // Swap in a plain look-and-feel, then ask from another thread: nothing happens until the message
    // thread runs the posted call.
    juce::LookAndFeel_V4 plain;
    juce::LookAndFeel::setDefaultLookAndFeel (&plain);
    std::thread worker ([] { MySharedData::getInstance()->ensureStyleSheet(); });
    // Joining first makes sure the call has returned before the check, so an unchanged default
    // means the work was not done on the worker.
    worker.join();
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &plain);

    // Running this thread's message loop for 50 milliseconds delivers the posted call.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    auto* made = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (made, nullptr);
    // The first sheet still exists but is no longer the default, so ensureStyleSheet makes a new
    // one rather than finding the old.
    EXPECT_NE (made, &sheet);

    // Restore the first instance as the default; the one made here deletes itself at shut-down.
    juce::LookAndFeel::setDefaultLookAndFeel (&sheet);
}
