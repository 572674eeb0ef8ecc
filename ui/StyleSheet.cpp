/*
 * Turns one seed colour into the whole look: a palette, the program's own colour ids, JUCE's
 * colour ids and colour scheme, and the icons. setSeedColour runs that chain in order, both from
 * the constructor and whenever the seed changes. Text is drawn with two typefaces shared by the
 * live style sheets through a weak cache. The fonts asked for on each paint are kept in a
 * singleton that is used only on the message thread; other threads get fresh ones.
 */
#include "ui/StyleSheet.h"

#include "framework/ProgramColourIds.h"
#include "ui/ColourLightness.h"
#include "ui/SharedDrawing.h"

#include <iostream>
#include <mutex>

// The processor base names the same colours by the ids it knows.
static_assert ((int) StyleSheet::panelColourId == ProgramColourIds::panel);
static_assert ((int) StyleSheet::sectionColourId == ProgramColourIds::section);
static_assert ((int) StyleSheet::strongColourId == ProgramColourIds::strong);
static_assert ((int) StyleSheet::accentColourId == ProgramColourIds::accent);
static_assert ((int) StyleSheet::textColourId == ProgramColourIds::text);
static_assert ((int) StyleSheet::secondTextColourId == ProgramColourIds::secondText);
static_assert ((int) StyleSheet::textAccentColourId == ProgramColourIds::textAccent);
static_assert ((int) StyleSheet::controlColourId == ProgramColourIds::control);
static_assert ((int) StyleSheet::seedColourId == ProgramColourIds::seed);
static_assert ((int) StyleSheet::linkColourId == ProgramColourIds::link);
static_assert ((int) StyleSheet::greenColourId == ProgramColourIds::green);
static_assert ((int) StyleSheet::yellowColourId == ProgramColourIds::yellow);
static_assert ((int) StyleSheet::lightBlueColourId == ProgramColourIds::lightBlue);
static_assert ((int) StyleSheet::tagFillColourId == ProgramColourIds::tagFill);
static_assert ((int) StyleSheet::tagTextColourId == ProgramColourIds::tagText);
static_assert ((int) StyleSheet::trackColourId == ProgramColourIds::track);

namespace
{
// The two faces every text is drawn with: Open Sans Semibold and Semibold Italic (Apache-2.0), installed
// by the system's font package. When they are missing, JUCE's own sans-serif faces stand in.
const char* const regularFontFile = "/usr/share/fonts/truetype/open-sans/OpenSans-Semibold.ttf";
const char* const italicFontFile = "/usr/share/fonts/truetype/open-sans/OpenSans-SemiboldItalic.ttf";

// A file that is absent, empty or not accepted as a font falls through to the fallback, which
// keeps the requested slant.
juce::Typeface::Ptr loadTypeface (const char* path, bool italic)
{
    juce::MemoryBlock data;
    if (juce::File (path).loadFileAsData (data) && data.getSize() > 0)
        if (auto face = juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize()))
            return face;

    juce::Font fallback (juce::Font::getDefaultSansSerifFontName(), 12.0f,
                         italic ? juce::Font::italic : juce::Font::plain);
    return juce::Typeface::createSystemTypefaceFor (fallback);
}

// Compares whole tokens without regard to case: "Semibold Italic" contains "Italic", while
// "SemiboldItalic" is a single token and does not.
bool containsWholeWord (const juce::String& text, const juce::String& word)
{
    auto tokens = juce::StringArray::fromTokens (text, " \t-_,", "");
    for (auto& token : tokens)
        if (token.equalsIgnoreCase (word))
            return true;
    return false;
}
} // namespace

StyleSheet::Typefaces::Typefaces()
    : regular (loadTypeface (regularFontFile, false)), italic (loadTypeface (italicFontFile, true))
{
}

// The typefaces live as long as some style sheet holds them, and the next one after that loads
// them again. The files are read with the lock held, so threads that arrive together load them
// once.
std::shared_ptr<StyleSheet::Typefaces> StyleSheet::getSharedTypefaces()
{
    static juce::SpinLock lock;
    static std::weak_ptr<Typefaces> cache;

    const juce::SpinLock::ScopedLockType scope (lock);
    if (auto live = cache.lock())
        return live;

    auto made = std::make_shared<Typefaces>();
    cache = made;
    return made;
}

// The brightness of 0.1 sends this seed down the dark branch of buildPalette.
juce::Colour StyleSheet::getDefaultSeed()
{
    return juce::Colour (0xff87ceeb).withBrightness (0.1f).withSaturation (0.25f);
}

StyleSheet::StyleSheet() : StyleSheet (getDefaultSeed())
{
}

// The typefaces are fetched in the initialiser list because the body already uses them. Colours
// and icons are set here as well, so a new style sheet needs no further call before use.
StyleSheet::StyleSheet (juce::Colour seed) : typefaces (getSharedTypefaces())
{
    std::cout << " ::::::: StyleSheet()" << std::endl;
    setSeedColour (seed);
    setDefaultSansSerifTypeface (typefaces->regular);
}

StyleSheet::~StyleSheet() = default;

// Works in three stages whose order matters: brightness steps that derive each surface from the
// one before, then the text colour, then saturation and hue. It reads only the seed, whose alpha
// is dropped, so equal seeds give equal palettes.
StyleSheet::Palette StyleSheet::buildPalette (juce::Colour seedIn)
{
    Palette p;
    p.seed = seedIn.withAlpha (1.0f);
    const auto b = p.seed.getBrightness();
    const auto s = p.seed.getSaturation();

    // Light seeds step darker from panel to section, control and strong; dark seeds step brighter.
    if (b >= 0.5f)
    {
        // Squeezes the upper half of the brightness scale into 0.5 to 0.665, so even a white seed
        // gives a mid-toned panel.
        p.panel = p.seed.withBrightness ((b - 0.5f) * 0.33f + 0.5f);
        p.track = p.panel.withMultipliedBrightness (0.3f);
        p.section = p.panel.darker (0.1f);
        p.control = p.section.darker (0.25f);
        p.strong = p.control.darker (0.4f);
    }
    else
    {
        // Keeps dark panels between 0.1 and just under 0.25: a seed at 0.4 gives 0.22, and a black
        // one still gives 0.1.
        p.panel = p.seed.withBrightness (b * 0.3f + 0.1f);
        p.track = p.panel.darker (0.25f);
        p.section = p.panel.brighter (0.1f);
        p.control = p.section.brighter (0.25f);
        p.strong = p.control.brighter (0.1f);
    }

    // The text colour comes from the control colour before the saturation and hue steps below.
    p.text = withLightnessKeepingAlpha (p.control, 0.95f).withAlpha (0.9f);
    p.secondText = p.text;

    // These replace the saturation left by the brightness steps with a share of the seed's own. A
    // seed at 0.5 gives strong 0.5, control and section 0.4, panel and track 0.3. The hue turns
    // are fractions of a full circle, so 0.02 is 7.2 degrees.
    p.strong = p.strong.withSaturation (s);
    p.control = p.control.withSaturation (0.8f * s).withRotatedHue (0.02f);
    p.section = p.section.withSaturation (0.8f * s).withRotatedHue (0.02f);
    p.panel = p.panel.withSaturation (0.6f * s).withRotatedHue (0.04f);
    p.track = p.track.withSaturation (0.6f * s).withRotatedHue (0.04f);

    // Takes the hue opposite the seed's. The saturation is held at 0.5 or more so that a grey seed
    // still gets a coloured accent, and the brightness is fixed at 0.8 whatever the seed's. The
    // last step moves the result 15 percent toward a fixed gold.
    p.accent = p.seed.withRotatedHue (0.5f)
                   .withSaturation (juce::jlimit (0.5f, 1.0f, s))
                   .withBrightness (0.8f)
                   .interpolatedWith (juce::Colour (0xffdaa520), 0.15f);

    // The quarter mix becomes the accented text and, nearly transparent, the tag fill; the half
    // mix is the base of the tag text.
    p.textAccentQuarter = p.text.interpolatedWith (p.accent, 0.25f);
    p.textAccentHalf = p.text.interpolatedWith (p.accent, 0.5f);
    return p;
}

// The palette is replaced first because the steps after it read from it. applyJuceColourIds has to
// follow the setColour calls, as it looks the link colour up again by its id.
void StyleSheet::setSeedColour (juce::Colour seed)
{
    std::cout << "COLOR " << juce::String::toHexString ((int) seed.getARGB()) << std::endl;
    palette = buildPalette (seed);
    std::cout << "PALETTE BUILT" << std::endl;

    setColour (seedColourId, palette.seed);
    setColour (panelColourId, palette.panel);
    setColour (sectionColourId, palette.section);
    setColour (controlColourId, palette.control);
    setColour (strongColourId, palette.strong);
    setColour (accentColourId, palette.accent);
    setColour (textColourId, palette.text);
    setColour (secondTextColourId, palette.secondText);
    setColour (textAccentColourId, palette.textAccentQuarter);
    // A fixed pale blue moved 30 percent toward the text colour, so links follow the seed a
    // little.
    setColour (linkColourId, juce::Colour (0xffaaaaee).interpolatedWith (palette.text, 0.3f));
    setColour (trackColourId, palette.track);
    // This and the next two are the same for any seed.
    setColour (greenColourId, juce::Colour (0xff008000));
    setColour (yellowColourId, juce::Colour (0xffffff00));
    setColour (lightBlueColourId, juce::Colour (0xffadd8e6));
    setColour (tagFillColourId, palette.textAccentQuarter.withAlpha (0.15f));
    setColour (tagTextColourId, withLightnessKeepingAlpha (palette.textAccentHalf, 0.9f));

    // A reference to the scheme held by the look-and-feel, so the changes below take effect
    // without storing it back.
    auto& scheme = getCurrentColourScheme();
    scheme.setUIColour (ColourScheme::windowBackground, palette.panel);
    scheme.setUIColour (ColourScheme::widgetBackground, palette.panel);
    scheme.setUIColour (ColourScheme::menuText, palette.text);
    scheme.setUIColour (ColourScheme::defaultText, juce::Colour (0xffffff00));
    scheme.setUIColour (ColourScheme::defaultFill, juce::Colour (0xff008000));
    scheme.setUIColour (ColourScheme::menuBackground, juce::Colour (0xff008000));

    createIconPaths();
    applyJuceColourIds();
}

// Spreads the palette over the ids that JUCE's stock components look up. A component that sets one
// of these ids on itself still wins over the value given here. The derived shades are computed
// from the palette on each call, so a new seed reaches all of them.
void StyleSheet::applyJuceColourIds()
{
    const auto& p = palette;
    const auto transparent = juce::Colours::transparentBlack;

    setColour (juce::ResizableWindow::backgroundColourId, p.control);
    setColour (juce::DocumentWindow::textColourId, p.text);
    setColour (juce::FileSearchPathListComponent::backgroundColourId, p.control);
    setColour (juce::AlertWindow::backgroundColourId, p.panel);
    setColour (juce::AlertWindow::textColourId, p.text);
    setColour (juce::AlertWindow::outlineColourId, p.control);
    setColour (juce::ProgressBar::backgroundColourId, p.panel);
    setColour (juce::CaretComponent::caretColourId, p.text);
    setColour (juce::TextEditor::backgroundColourId, p.panel);
    setColour (juce::TextEditor::textColourId, p.text);
    setColour (juce::TextEditor::highlightColourId, p.text.withAlpha (0.4f));
    setColour (juce::TextEditor::highlightedTextColourId, p.text);
    setColour (juce::TextEditor::outlineColourId, p.control);
    setColour (juce::TextEditor::focusedOutlineColourId, p.strong);
    setColour (juce::ListBox::backgroundColourId, p.track);
    setColour (juce::ListBox::outlineColourId, p.strong);
    setColour (juce::ListBox::textColourId, p.text);
    setColour (juce::FileChooserDialogBox::titleTextColourId, p.text);
    setColour (juce::TreeView::backgroundColourId, p.section);
    setColour (juce::TreeView::selectedItemBackgroundColourId, p.control);
    // The odd and even rows turn the section hue in opposite directions, which sets them 14.4
    // degrees apart.
    setColour (juce::TreeView::oddItemsColourId, p.section.withRotatedHue (0.02f));
    setColour (juce::TreeView::evenItemsColourId, p.section.withRotatedHue (-0.02f));
    setColour (juce::DirectoryContentsDisplayComponent::highlightColourId, p.section);
    // Sets the brightness outright instead of scaling it, so this text is equally bright for light
    // and dark seeds.
    setColour (juce::DirectoryContentsDisplayComponent::textColourId, p.text.withBrightness (0.8f));
    setColour (juce::ScrollBar::backgroundColourId, transparent);
    setColour (juce::ScrollBar::thumbColourId, p.control);
    setColour (juce::ScrollBar::trackColourId, transparent);
    setColour (juce::ComboBox::backgroundColourId, p.track.withAlpha (0.75f));
    setColour (juce::ComboBox::textColourId, p.text.withBrightness (0.8f));
    setColour (juce::ComboBox::outlineColourId, p.strong);
    setColour (juce::ComboBox::buttonColourId, p.strong);
    setColour (juce::ComboBox::arrowColourId, p.control);
    setColour (juce::TabbedButtonBar::tabOutlineColourId, p.section);
    setColour (juce::TabbedButtonBar::tabTextColourId, p.text);
    setColour (juce::TabbedButtonBar::frontOutlineColourId, p.section.withMultipliedBrightness (1.3f));
    setColour (juce::TabbedButtonBar::frontTextColourId, p.accent);
    setColour (juce::Label::backgroundColourId, transparent);
    setColour (juce::Label::textColourId, p.text);
    setColour (juce::Label::outlineColourId, transparent);
    // Just below full alpha, so the colour does not count as opaque when JUCE decides whether the
    // menu window is.
    setColour (juce::PopupMenu::backgroundColourId, p.track.withAlpha (0.99f));
    setColour (juce::PopupMenu::textColourId, p.text);
    setColour (juce::PopupMenu::headerTextColourId, p.text.brighter (0.4f));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, p.strong.withAlpha (0.5f));
    setColour (juce::PopupMenu::highlightedTextColourId, p.text.brighter (0.4f));
    setColour (juce::Slider::backgroundColourId, p.track);
    setColour (juce::Slider::thumbColourId, p.panel.withBrightness (0.8f));
    setColour (juce::Slider::trackColourId, p.panel.withBrightness (0.66f));
    setColour (juce::Slider::rotarySliderFillColourId, p.section.brighter (0.4f));
    setColour (juce::Slider::rotarySliderOutlineColourId, p.section.brighter (0.4f));
    setColour (juce::Slider::textBoxTextColourId, p.text.darker (0.4f).withAlpha (0.85f));
    setColour (juce::Slider::textBoxBackgroundColourId, p.panel.darker (0.4f).withAlpha (0.85f));
    setColour (juce::Slider::textBoxHighlightColourId, p.text.darker (0.4f).withAlpha (0.85f));
    setColour (juce::Slider::textBoxOutlineColourId, p.control.darker (0.4f).withAlpha (0.85f));
    setColour (juce::TextButton::buttonColourId, p.control.withAlpha (0.5f));
    setColour (juce::TextButton::buttonOnColourId, p.control);
    setColour (juce::TextButton::textColourOffId, p.text);
    setColour (juce::TextButton::textColourOnId, p.text.withMultipliedBrightness (1.3f));
    setColour (juce::TooltipWindow::backgroundColourId, p.panel);
    setColour (juce::TooltipWindow::textColourId, p.text);
    setColour (juce::TooltipWindow::outlineColourId, p.control);
    // Read back by id because the link colour is not part of the palette; setSeedColour must have
    // set it already.
    setColour (juce::HyperlinkButton::textColourId, findColour (linkColourId));
}

// Only the slant of the style matters. The font's family name and weight are ignored, so "Bold"
// gets the regular face and "Bold Italic" the italic one.
juce::Typeface::Ptr StyleSheet::getTypefaceForFont (const juce::Font& font)
{
    const auto style = font.getTypefaceStyle();
    if (containsWholeWord (style, "Italic") || containsWholeWord (style, "Oblique"))
        return typefaces->italic;
    return typefaces->regular;
}

// The label's own font is not consulted; labels and combo boxes share the menu font.
juce::Font StyleSheet::getLabelFont (juce::Label&)
{
    return getPopupMenuFont();
}

juce::Font StyleSheet::getComboBoxFont (juce::ComboBox&)
{
    return getPopupMenuFont();
}

namespace
{
// The fonts every label, menu and button asks for on each paint, made once on the message thread (a font is a
// shared object: a copy allocates nothing); elsewhere made afresh. Deleted at shutdown with JUCE's other
// singletons, so that the typefaces the fonts hold go before the process checks for leaked objects.
struct KeptFonts : public juce::DeletedAtShutdown
{
    // Clears the singleton's pointer so that it does not refer to the deleted object.
    ~KeptFonts() override { clearSingletonInstance(); }

    juce::Font menu{fontWithKerning (12.0f, 0.075f)};
    juce::Font button;
    // Starts at a value that no height of zero or more equals, so the first request builds the
    // font.
    float buttonHeight = -1.0f;

    // The singleton is the single-threaded kind and takes no lock, so other threads get null here
    // and their callers build a font of their own.
    static KeptFonts* onMessageThread()
    {
        return juce::MessageManager::existsAndIsCurrentThread() ? getInstance() : nullptr;
    }

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (KeptFonts)
};
JUCE_IMPLEMENT_SINGLETON (KeptFonts)
} // namespace

// Both routes use the same size and kerning, which must be kept equal here and in KeptFonts, or
// the text would depend on the calling thread.
juce::Font StyleSheet::getPopupMenuFont()
{
    if (auto* kept = KeptFonts::onMessageThread())
        return kept->menu;
    return fontWithKerning (12.0f, 0.075f);
}

juce::Font StyleSheet::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // A button 20 high gets a 14 point high font; from 23 up the limit of 16 applies.
    const auto height = juce::jmin (0.7f * (float) buttonHeight, 16.0f);
    if (auto* kept = KeptFonts::onMessageThread())
    {
        // One height is kept at a time. Buttons of 23 and up share the limit and reuse the font,
        // while smaller buttons of differing heights painted in turn replace it each time.
        if (kept->buttonHeight != height)
        {
            kept->button = juce::Font (height);
            kept->buttonHeight = height;
        }
        return kept->button;
    }
    return juce::Font (height);
}

int StyleSheet::getDefaultScrollbarWidth()
{
    return 10;
}
