// How StyleSheet draws the plain JUCE widgets. Colours come from findColour on the drawn component, so
// colours set on it, or shifted for it by ColorShiftingComponent, win; where JUCE passes no component,
// they come from the look-and-feel's own table.
#include "ui/ColourLightness.h"
#include "ui/SharedDrawing.h"
#include "ui/StyleSheet.h"
#include "ui/TransportButtonBackground.h"

#include <array>

namespace
{
// Neighbouring controls differ slightly in hue, depending on where they sit.
constexpr float positionHueDivisor = 15000.0f;

// What the widgets' drawing builds again on every paint, kept on the message thread (where the widgets paint) so
// that a paint refills storage already grown instead of allocating: a path, a two-colour gradient changed in
// place, and the outlines of the last strokes, each kept for the path it was made from. A paint on another
// thread builds its own.
struct KeptDrawing
{
    // Scratch paths that fillRounded, drawRounded and drawScrollbar empty and refill. Whatever one
    // of them leaves here lasts until the next of them runs, so a shape that has to outlive a
    // helper call needs its own path.
    juce::Path path, second;
    // The fill owns a gradient with exactly two stops. setLinearGradient recolours them by index 0
    // and 1, so neither may be removed nor a third added here.
    juce::FillType gradient{juce::ColourGradient (juce::Colours::black, 0.0f, 0.0f, juce::Colours::black, 0.0f, 1.0f, false)};

    // One remembered stroke. Path, thickness and scale together form the key, and the outline is
    // valid for that combination only. A slot not yet used has thickness 0, so it can't match the
    // 0.4 and 1.0 strokes made here.
    struct Stroke
    {
        juce::Path source, outline;
        float thickness = 0.0f, scale = 0.0f;
    };
    // The slots are filled in rotation: nextStroke is the one to overwrite next. A hit doesn't
    // move it, so the slot written longest ago goes first, even if it was used a moment ago.
    std::array<Stroke, 16> strokes;
    size_t nextStroke = 0;

    static KeptDrawing* onMessageThread()
    {
        // Asking this way also covers a time when no message manager exists, and it doesn't create
        // one. A null result tells each helper to take the plain JUCE route with objects of its
        // own.
        if (! juce::MessageManager::existsAndIsCurrentThread())
            return nullptr;
        // Built on the first paint that needs it and shared by every StyleSheet instance. It takes
        // no lock, because the test above lets one thread through.
        static KeptDrawing kept;
        return &kept;
    }
};

// g.fillRoundedRectangle, reusing the kept path's storage.
void fillRounded (juce::Graphics& g, juce::Rectangle<float> area, float corner)
{
    auto* kept = KeptDrawing::onMessageThread();
    if (kept == nullptr)
    {
        g.fillRoundedRectangle (area, corner);
        return;
    }
    // clear() drops the points but keeps the allocated storage, so the rectangle added next
    // normally needs no new memory.
    kept->path.clear();
    kept->path.addRoundedRectangle (area, corner);
    g.fillPath (kept->path);
}

// g.strokePath (path, PathStrokeType (thickness)), filling a kept outline when the same path was stroked lately.
void strokeKept (juce::Graphics& g, const juce::Path& path, float thickness)
{
    auto* kept = KeptDrawing::onMessageThread();
    if (kept == nullptr)
    {
        g.strokePath (path, juce::PathStrokeType (thickness));
        return;
    }
    // Curves are flattened more finely at a higher pixel scale, so an outline made for a normal
    // display would look coarse on a dense one. The scale therefore belongs to the key, and moving
    // a window between displays makes new outlines.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The two cheap float comparisons come first, so the point-by-point path comparison runs only
    // for slots that could match. Paths are in the component's own coordinates, so two widgets of
    // equal size can share an outline, while a scrollbar thumb that has moved needs a new one.
    for (auto& stroke : kept->strokes)
        if (stroke.thickness == thickness && stroke.scale == scale && stroke.source == path)
        {
            g.fillPath (stroke.outline);
            return;
        }
    // The index wraps with the array size: after slot 15 comes (15 + 1) % 16 = 0.
    auto& stroke = kept->strokes[kept->nextStroke];
    kept->nextStroke = (kept->nextStroke + 1) % kept->strokes.size();
    // The path is copied because the caller often passes kept->path, which the next rounded shape
    // refills. It must also be stored before the outline is made, since createStrokedPath reads
    // stroke.source below.
    stroke.source = path;
    stroke.thickness = thickness;
    stroke.scale = scale;
    stroke.outline.clear();
    juce::PathStrokeType (thickness).createStrokedPath (stroke.outline, stroke.source, {}, scale);
    g.fillPath (stroke.outline);
}

// g.drawRoundedRectangle, through strokeKept.
void drawRounded (juce::Graphics& g, juce::Rectangle<float> area, float corner, float thickness)
{
    auto* kept = KeptDrawing::onMessageThread();
    if (kept == nullptr)
    {
        g.drawRoundedRectangle (area, corner, thickness);
        return;
    }
    kept->path.clear();
    kept->path.addRoundedRectangle (area, corner);
    // strokeKept receives the kept path by reference and only reads it, so passing the shared
    // scratch path is fine as long as strokeKept never refills it.
    strokeKept (g, kept->path, thickness);
}

// g.setGradientFill (ColourGradient (c1, p1, c2, p2, false)), changing the kept gradient in place.
void setLinearGradient (juce::Graphics& g, juce::Colour c1, juce::Point<float> p1, juce::Colour c2, juce::Point<float> p2)
{
    auto* kept = KeptDrawing::onMessageThread();
    if (kept == nullptr)
    {
        g.setGradientFill (juce::ColourGradient (c1, p1, c2, p2, false));
        return;
    }
    // The gradient object is edited rather than replaced: the points move, the two stops change
    // colour and their positions stay at 0 and 1. The next call overwrites all of this, so callers
    // set the gradient and fill with it before setting another.
    auto& gradient = *kept->gradient.gradient;
    gradient.point1 = p1;
    gradient.point2 = p2;
    gradient.setColour (0, c1);
    gradient.setColour (1, c2);
    g.setFillType (kept->gradient);
}

// Paints the face shared by text buttons and drawable buttons. One colour passes through a chain
// of steps whose order matters: choose by toggle state, mute if off, replace if "alwaysOn",
// brighten, dim if disabled, shift by position, draw the ring, limit the alpha, then fill. Moving
// a step changes what the later ones work on.
void drawButtonFace (juce::Graphics& g, juce::Button& button, bool highlighted, bool down)
{
    const int w = button.getWidth();
    const int h = button.getHeight();
    // Besides skipping faces too small to read, this keeps the corner size at the end positive: at
    // h = 10 it is 10 / 3 - 2, about 1.3.
    if (w < 10 || h < 10)
        return;

    const bool on = button.getToggleState();
    auto c = button.findColour (on ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId);
    // A button that is off is muted by a ceiling, not a factor: a saturation of 0.8 becomes 0.33,
    // while 0.2 stays 0.2.
    if (! on)
        c = c.withSaturation (juce::jmin (c.getSaturation(), 0.33f));

    // The presence of the property is enough; its value isn't read. As it comes after the
    // saturation ceiling, the face gets the full "on" colour. The ring further down still follows
    // the real toggle state.
    if (button.getProperties().contains ("alwaysOn"))
        c = button.findColour (juce::TextButton::buttonOnColourId);

    if (highlighted || down)
        c = c.brighter (0.2f);

    // Saturation, alpha and brightness are scaled rather than set, so a disabled button that is on
    // still differs from one that is off.
    if (! button.isEnabled())
        c = c.withMultipliedSaturation (0.33f).withMultipliedAlpha (0.33f).withMultipliedBrightness (0.25f);

    // The position is the one within the parent. At x + y = 300 the hue turns by 300 / 15000 =
    // 0.02 of the colour circle, about 7 degrees. drawButtonText applies the same shift, which
    // keeps text and face in step.
    c = c.withRotatedHue ((float) (button.getX() + button.getY()) / positionHueDivisor);
    const bool square = (bool) button.getProperties().getWithDefault ("square", false);
    // A toggle that is on is ringed in its colour, so that on and off differ at a glance.
    if (on && button.isToggleable())
        drawLitRing (g, button, c, square);
    // The limit comes after the ring, so the ring is drawn with the colour's full alpha while the
    // face stays translucent.
    if (c.getFloatAlpha() > 0.45f)
        c = c.withAlpha (0.45f);

    // A clear face (an icon button's) fades from nothing to nothing: it would leave every pixel as it is.
    if (c.getAlpha() == 0)
        return;

    const auto centreX = (float) (w / 2);
    // The fade ends at the button's height or half its width, whichever is larger. A 40 x 40
    // button fades out fully at its lower edge, while a 200 x 30 one ends at y = 100 and so keeps
    // about 70 % of its alpha at the bottom.
    setLinearGradient (g, c, { centreX, 0.0f }, c.withAlpha (0.0f), { centreX, (float) juce::jmax (h, w / 2) });

    // Both shapes leave one pixel free on each side. The corner grows with the height: 30 pixels
    // give 30 / 3 - 2 = 8.
    if (square)
        g.fillRect (1, 1, w - 2, h - 2);
    else
        fillRounded (g, { 1.0f, 1.0f, (float) (w - 2), (float) (h - 2) }, (float) h / 3.0f - 2.0f);
}

// Changes only what the header shows, not the column's name. The first letter is raised and the
// rest kept, so "artist" becomes "Artist". The special case needs an exact match, including
// capitals, and an empty name stays empty.
juce::String capitalisedColumnName (const juce::String& name)
{
    if (name == "User_Name")
        return "User";
    if (name.length() <= 1)
        return name.toUpperCase();
    return name.substring (0, 1).toUpperCase() + name.substring (1);
}
} // namespace

//==============================================================================
void StyleSheet::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                       bool highlighted, bool down)
{
    // The colour JUCE passes in is ignored: drawButtonFace looks up its own and applies the
    // toggle, hover and disabled changes itself.
    drawButtonFace (g, button, highlighted, down);
}

void StyleSheet::drawDrawableButton (juce::Graphics& g, juce::DrawableButton& button, bool highlighted,
                                     bool down)
{
    drawButtonFace (g, button, highlighted, down);

    // The image itself is a child of the button; only a label under it is drawn here.
    const int textH = button.getStyle() == juce::DrawableButton::ImageAboveTextLabel
                          ? juce::jmin (16, button.proportionOfHeight (0.25f))
                          : 0;
    // The caption takes a quarter of the height, up to 16 pixels: a height of 40 gives 10, and 100
    // gives 16 instead of 25. It is zero for every style but ImageAboveTextLabel, and for buttons
    // so low that the quarter rounds to nothing.
    if (textH > 0)
    {
        const bool on = button.getToggleState();
        g.setFont ((float) textH);
        g.setColour (button.findColour (on ? juce::DrawableButton::textColourOnId : juce::DrawableButton::textColourId)
                         .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.4f));
        g.drawFittedText (button.getButtonText(), 2, button.getHeight() - textH - 1, button.getWidth() - 4, textH,
                          juce::Justification::centred, 1);
    }
}

void StyleSheet::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const int w = button.getWidth();
    const int h = button.getHeight();
    // placeButtonText takes 4 pixels off each side, so at 12 pixels there are still 4 left for
    // text. Smaller buttons would leave next to nothing, or a negative size.
    if (w < 12 || h < 12)
        return;


    // The text colour is derived from the button's "on" colour in both states, not from JUCE's
    // text colour ids, so setting those on a button has no effect here. The toggle state enters
    // below, where text that is off loses a third of its brightness.
    auto c = withLightnessKeepingAlpha (button.findColour (juce::TextButton::buttonOnColourId).brighter (0.3f), 0.86f)
                 .withRotatedHue ((float) (button.getX() + button.getY()) / positionHueDivisor);
    if (! button.isEnabled())
        c = c.withAlpha (0.33f);
    if (! button.getToggleState())
        c = c.withMultipliedBrightness (0.66f);

    g.setColour (c);
    placeButtonText (button).draw (g);
}

// Works without a Graphics, so the position can be asked for outside a paint and agrees with what
// drawButtonText draws. An 80 x 24 button gives the area 4, 4, 72, 16. The font is chosen for the
// full height of 24 and then shrunk to fit that area.
PlacedText StyleSheet::placeButtonText (juce::TextButton& button)
{
    const int w = button.getWidth(), h = button.getHeight();
    return PlacedText{ button.getButtonText(), getTextButtonFont (button, h),
                       juce::Rectangle<int> (4, 4, w - 8, h - 8).toFloat(), juce::Justification::centred, 2, 0.0f }
        .shrunkToFit();
}

void StyleSheet::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    // On is a fixed gold that doesn't follow the palette. Off is the text colour with its alpha
    // replaced by 0.33 and its saturation halved. The frame and the caption share whichever is
    // chosen.
    const auto colour = button.getToggleState() ? juce::Colour (0xffffd700)
                                                : button.findColour (StyleSheet::textColourId)
                                                      .withAlpha (0.33f)
                                                      .withMultipliedSaturation (0.5f);
    const int w = button.getWidth();
    const int h = button.getHeight();

    g.setColour (colour);
    g.drawRoundedRectangle (1.0f, 1.0f, (float) (w - 2), (float) (h - 2), 5.0f, 0.7f);
    // The font follows the height until 16 pixels, where 0.75 * 16 reaches the limit of 12; a
    // button 12 pixels high gets 9.
    g.setFont (juce::jmin (0.75f * (float) h, 12.0f));
    g.drawFittedText (button.getButtonText(), 0, 0, w, h, juce::Justification::centred, 10);
}

//==============================================================================
void StyleSheet::fillTextEditorBackground (juce::Graphics& g, int, int, juce::TextEditor& editor)
{
    g.fillAll (editor.isEnabled() ? editor.findColour (juce::TextEditor::backgroundColourId)
                                  : editor.findColour (StyleSheet::sectionColourId));
}

void StyleSheet::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    auto colour = editor.findColour (juce::TextEditor::outlineColourId);
    // Disabled is tested first, so it wins over focus. A read-only editor can hold the focus for
    // selecting and copying, but keeps the ordinary outline, which shows that typing does nothing.
    if (! editor.isEnabled())
        colour = colour.withAlpha (0.5f);
    else if (editor.hasKeyboardFocus (true) && ! editor.isReadOnly())
        colour = editor.findColour (juce::TextEditor::focusedOutlineColourId);

    g.setColour (colour);
    g.drawRect (0, 0, width, height, 1);
}

//==============================================================================
void StyleSheet::drawTreeviewPlusMinusBox (juce::Graphics& g, const juce::Rectangle<float>& area,
                                           juce::Colour backgroundColour, bool isOpen, bool isMouseOver)
{
    // The triangle is built in a unit square and scaled later: pointing down when open, right when
    // closed.
    juce::Path triangle;
    if (isOpen)
        triangle.addTriangle (0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 1.0f);
    else
        triangle.addTriangle (0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 1.0f);

    // The arrow gets the middle half of the row's height and 2 pixels of air on each side. An area
    // of 16 x 20 gives a 12 x 10 box, and as proportions are kept, the arrow comes out 10 x 10 and
    // centred in it.
    const juce::Rectangle<float> box (area.getX() + 2.0f, area.getY() + area.getHeight() / 4.0f,
                                      area.getWidth() - 4.0f, area.getHeight() / 2.0f);
    g.setColour (backgroundColour.contrasting (1.0f).withAlpha (isMouseOver ? 0.8f : 0.5f).withBrightness (0.5f));
    g.fillPath (triangle, triangle.getTransformToScaleToFit (box, true));
}

//==============================================================================
void StyleSheet::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // Here the hue shift depends on the menu's size, as no position is passed. A 200 x 400 menu
    // gives 600 * 1.1 / 15000 = 0.044 of the colour circle. The background and the border use the
    // same shift.
    const auto s = (float) (width + height) * 1.1f / positionHueDivisor;
    const auto w = (float) width;
    const auto h = (float) height;

    // The last argument makes the gradient radial: it spreads from the top left corner and reaches
    // the second colour at the distance of the bottom right one.
    g.setGradientFill (juce::ColourGradient (findColour (sectionColourId), 0.0f, 0.0f,
                                             findColour (panelColourId).darker (0.4f).withRotatedHue (s), w, h, true));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);

    const auto strong = findColour (strongColourId);
    g.setGradientFill (juce::ColourGradient (strong, 0.0f, 0.0f, strong.withRotatedHue (s), w, h, true));
    // The half pixel inset centres the one pixel line on the outermost pixels; on the edge itself,
    // half of it would be cut off.
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 4.0f, 1.0f);
}

void StyleSheet::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                             const juce::String& sectionName)
{
    const auto s = (float) (area.getX() / 2 + area.getY() / 2) / positionHueDivisor;

    g.setColour (findColour (sectionColourId).withRotatedHue (s));
    g.fillRect (area);

    g.setColour (findColour (juce::PopupMenu::headerTextColourId).withRotatedHue (s));
    placePopupMenuSectionHeader (area, sectionName).draw (g);
}

// The text starts 12 pixels in and stops 4 before the right edge. Its box covers the upper 80 % of
// the area and the text sits at the bottom of it, so in a header 25 pixels high it rests on y =
// 20, closer to the items it introduces.
PlacedText StyleSheet::placePopupMenuSectionHeader (juce::Rectangle<int> area, const juce::String& sectionName)
{
    return PlacedText{ sectionName, getPopupMenuFont().boldened(),
                       juce::Rectangle<int> (area.getX() + 12, area.getY(), area.getWidth() - 16,
                                             (int) (0.8f * (float) area.getHeight()))
                           .toFloat(),
                       juce::Justification::bottomLeft, 1, 0.0f };
}

void StyleSheet::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                    bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                    const juce::String& text, const juce::String& shortcutKeyText,
                                    const juce::Drawable* icon, const juce::Colour* textColour)
{
    // The highlight, tick, icon, arrow and shortcut as JUCE draws them; the text where placePopupMenuItemText says.
    juce::LookAndFeel_V4::drawPopupMenuItem (g, area, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu, {},
                                             shortcutKeyText, icon, textColour);
    // The call above was given an empty text and has already drawn the separator line, so nothing
    // is left to do.
    if (isSeparator)
        return;
    // The colour has to be set again because the base class leaves its own behind. An active
    // highlighted item uses the highlight colour even if it has a colour of its own; otherwise its
    // own colour wins over the table's, at half alpha when inactive.
    if (isHighlighted && isActive)
        g.setColour (findColour (juce::PopupMenu::highlightedTextColourId));
    else
        g.setColour ((textColour != nullptr ? *textColour : findColour (juce::PopupMenu::textColourId))
                         .withMultipliedAlpha (isActive ? 1.0f : 0.5f));
    placePopupMenuItemText (area, text, hasSubMenu, icon != nullptr).draw (g);
}

PlacedText StyleSheet::placePopupMenuItemText (juce::Rectangle<int> area, const juce::String& text, bool hasSubMenu,
                                               bool hasIcon)
{
    // These steps repeat the layout LookAndFeel_V4 uses for the tick, icon and arrow it draws, so
    // a change here alone would push the text out of line with them. For a 200 x 26 area, the two
    // reductions leave x = 6 and width 188, and the font limit is 24 / 1.3, about 18.5. The left
    // column takes 18, and the last 3 pixels on the right go too, leaving x = 24 and width 167.
    auto r = area.reduced (1);
    r.reduce (juce::jmin (5, area.getWidth() / 20), 0);
    auto font = getPopupMenuFont();
    const auto maxFontHeight = (float) r.getHeight() / 1.3f;
    if (font.getHeight() > maxFontHeight)
        font.setHeight (maxFontHeight);
    r.removeFromLeft (juce::roundToInt (maxFontHeight));
    // An icon needs half a column more than a tick: 9 further pixels in the example above, so the
    // text starts at x = 33.
    if (hasIcon)
        r.removeFromLeft (juce::roundToInt (maxFontHeight * 0.5f));
    // The arrow's width comes from the unreduced menu font, not from the font limited above,
    // because the base class measures it that way.
    if (hasSubMenu)
        r.removeFromRight ((int) (0.6f * getPopupMenuFont().getAscent()));
    r.removeFromRight (3);
    return PlacedText{ text, font, r.toFloat(), juce::Justification::centredLeft, 1, 0.0f };
}

//==============================================================================
void StyleSheet::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                               juce::ComboBox& box)
{
    g.fillAll (box.findColour (StyleSheet::trackColourId).withAlpha (0.25f));

    const auto control = box.findColour (controlColourId);
    g.setGradientFill (juce::ColourGradient::vertical (control.withAlpha (0.0f), 0.0f, control.withAlpha (0.9f),
                                                       (float) height));
    g.drawRect (0, 0, width, height, 1);

    // This happens on every paint, so another justification set on the box lasts only until it is
    // next drawn.
    box.setJustificationType (juce::Justification::centred);

    // The arrow sits in a square at the right end whose side is the shorter dimension; JUCE's
    // button rectangle isn't used. For 120 x 24, m is 24 and o is 96, which puts the tip at (108,
    // 15.6) and the upper corners at x = 103.2 and 112.8.
    const auto m = (float) juce::jmin (width, height);
    const auto o = (float) width - m;
    juce::Path arrow;
    arrow.addTriangle (o + 0.5f * m, 0.65f * m, o + 0.7f * m, 0.45f * m, o + 0.3f * m, 0.45f * m);
    g.setColour (box.findColour (StyleSheet::textColourId)
                     .withAlpha (0.15f)
                     .withMultipliedAlpha (box.isEnabled() ? 1.0f : 0.3f));
    g.fillPath (arrow);
}

//==============================================================================
juce::String StyleSheet::getDisplayedLabelText (const juce::Label& label)
{
    const auto text = label.getText();
    // The label's component name decides, not its text, so a password field must have "password"
    // somewhere in its name, in any case. The label keeps its real text; only the returned string
    // is masked, "abc" becoming "***".
    if (! label.getName().containsIgnoreCase ("password"))
        return text;
    if (text.equalsIgnoreCase ("password") || text.equalsIgnoreCase ("password (confirm)"))
        return text;
    return juce::String::repeatedString ("*", text.length());
}

// Measures the text as displayed, so a masked field is fitted to the width of its asterisks. The
// area is 3 pixels in from each side: a 100 x 20 label gives 3, 3, 94, 14. The label's own minimum
// horizontal scale is passed along.
PlacedText StyleSheet::placeLabelText (juce::Label& label)
{
    const int w = label.getWidth(), h = label.getHeight();
    return PlacedText{ getDisplayedLabelText (label), getLabelFont (label),
                       juce::Rectangle<int> (3, 3, w - 6, h - 6).toFloat(), label.getJustificationType(),
                       juce::jmax (1, h - 6), label.getMinimumHorizontalScale() }
        .shrunkToFit();
}

void StyleSheet::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    const int w = label.getWidth();
    const int h = label.getHeight();
    // While the label is being edited, its editor shows the text, and drawing it here as well
    // would show it twice. The size limit leaves at least 4 pixels inside the inset of
    // placeLabelText. Background and outline are drawn in either case.
    if (w >= 10 && h >= 10 && ! label.isBeingEdited())
    {
        g.setColour (label.findColour (juce::Label::textColourId)
                         .withMultipliedAlpha (label.isEnabled() ? 1.0f : 0.25f));
        placeLabelText (label).draw (g);
    }

    const auto outline = label.findColour (juce::Label::outlineColourId);
    // The test must look at the colour as found, because withAlpha replaces the alpha: a fully
    // transparent outline would otherwise turn into a visible line.
    if (! outline.isTransparent())
    {
        g.setGradientFill (juce::ColourGradient::vertical (outline.withAlpha (0.0f), 0.0f, outline.withAlpha (0.5f),
                                                           (float) h));
        g.drawRect (label.getLocalBounds(), 1);
    }
}

//==============================================================================
void StyleSheet::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float,
                                   float minSliderPos, float maxSliderPos, const juce::Slider::SliderStyle style,
                                   juce::Slider& slider)
{
    const bool enabled = slider.isEnabled();
    // Fades the whole component, thumb included, which is why drawLinearSliderThumb has no
    // disabled case. Enabling the slider restores full alpha at the next paint.
    slider.setAlpha (enabled ? 1.0f : 0.5f);

    // The bars use the slider's full size instead of the rectangle JUCE passes, so positions along
    // them must be worked out from the value rather than taken from the arguments.
    const int W = slider.getWidth();
    const int H = slider.getHeight();
    const auto fw = (float) W;
    const auto fh = (float) H;

    if (style != juce::Slider::TwoValueHorizontal && style != juce::Slider::TwoValueVertical)
    {
        const auto p = (float) slider.valueToProportionOfLength (slider.getValue());
        // The bar grows from zero when the range spans it, and from the start otherwise. With an
        // even range of -10 to 10, zero lies at 0.5: a value of 5 fills 0.5 to 0.75 and -5 fills
        // 0.25 to 0.5. Sorting into lo and hi keeps the length positive on both sides.
        const auto z = slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0
                           ? (float) slider.valueToProportionOfLength (0.0)
                           : 0.0f;
        const auto lo = juce::jmin (z, p);
        const auto hi = juce::jmax (z, p);
        const auto background = slider.findColour (juce::Slider::backgroundColourId);
        const auto track = slider.findColour (juce::Slider::trackColourId);

        if (slider.isVertical())
        {
            g.setColour (background);
            g.fillRect ((float) (W / 4), 0.0f, (float) (W / 2), fh);
            g.setColour (track);
            // y grows downwards, so the upper end of the bar is measured from the bottom: with fh
            // = 100, lo = 0.5 and hi = 0.75 the bar starts at y = 25 and is 25 high.
            g.fillRect ((float) (W / 4), fh - hi * fh, (float) (W / 2), (hi - lo) * fh);
        }
        else
        {
            g.setColour (background);
            g.fillRect (0.0f, (float) (H / 4), fw, (float) (H / 2));
            g.setColour (track);
            g.fillRect (lo * fw, (float) (H / 4), (hi - lo) * fw, (float) (H / 2));
        }

        // Passes a position based on the full size, so that a horizontal thumb meets the end of
        // the bar just drawn. For a vertical slider this number isn't flipped, but the thumb's
        // vertical code works from the value and ignores it.
        drawLinearSliderThumb (g, x, y, width, height, (slider.isVertical() ? fh : fw) * p, minSliderPos,
                               maxSliderPos, style, slider);
        return;
    }

    auto t = slider.findColour (StyleSheet::trackColourId).withAlpha (0.5f);
    auto f = slider.findColour (StyleSheet::textColourId).withAlpha (0.5f);
    auto k = slider.findColour (StyleSheet::textColourId);

    g.setColour (t);
    g.fillRoundedRectangle ((float) x, (float) y + (float) (H / 4), fw, (float) (H / 2), 4.0f);

    if (! enabled)
    {
        f = f.withMultipliedAlpha (0.5f);
        k = k.withMultipliedBrightness (0.5f);
    }

    // On a vertical slider the minimum lies further down and so has the larger position. Minimum
    // 80 and maximum 20 must still give a bar from 20 with length 60, hence the smaller of the two
    // and the absolute difference.
    const auto lowPos = juce::jmin (minSliderPos, maxSliderPos);
    const auto d = std::abs (maxSliderPos - minSliderPos);
    g.setColour (f);
    if (style == juce::Slider::TwoValueVertical)
    {
        g.fillRoundedRectangle ((float) x + (float) (W / 4), lowPos, (float) (W / 2), d, 4.0f);
        g.setColour (k);
        g.drawLine ((float) x, minSliderPos, (float) x + fw, minSliderPos, 3.0f);
        g.drawLine ((float) x, maxSliderPos, (float) x + fw, maxSliderPos, 3.0f);
    }
    else
    {
        g.fillRoundedRectangle (lowPos, (float) y + (float) (H / 4), d, (float) (H / 2), 4.0f);
        g.setColour (k);
        g.drawLine (minSliderPos, (float) y, minSliderPos, (float) y + fh, 3.0f);
        g.drawLine (maxSliderPos, (float) y, maxSliderPos, (float) y + fh, 3.0f);
    }
}

void StyleSheet::drawLinearSliderThumb (juce::Graphics& g, int, int y, int width, int height, float sliderPos,
                                        float, float, const juce::Slider::SliderStyle style, juce::Slider& slider)
{
    const auto shift = (float) slider.getX() * 1.1f / positionHueDivisor;
    const auto pn = slider.findColour (panelColourId).withRotatedHue (shift);
    const auto ct = slider.findColour (controlColourId).withRotatedHue (shift);
    const auto se = slider.findColour (sectionColourId).withRotatedHue (shift);
    const auto tx = slider.findColour (StyleSheet::textColourId).withRotatedHue (shift);
    const auto fh = (float) height;

    if (style == juce::Slider::LinearBar)
    {
        g.setColour (juce::Colours::white.withAlpha (0.66f));
        g.drawLine (sliderPos, (float) (y + 2), sliderPos, (float) (height - 2));
    }

    if (style == juce::Slider::LinearHorizontal)
    {
        const int m = height / 4;
        // The centre is kept a quarter height from both ends, so the cap, half the height wide,
        // stays inside. With height 40 and width 200, m is 10 and o stays within 10 to 190. The
        // inner jmax keeps the upper limit from falling below the lower one on a very short
        // slider, which jlimit doesn't allow.
        const int o = juce::jlimit (m, juce::jmax (m, width - m), juce::roundToInt (sliderPos));
        const auto fo = (float) o;
        const auto fm = (float) m;

        juce::ColourGradient body (ct, fo, 0.0f, se, fo, fh, false);
        // Equal colours at 0.3 and 0.6 make a flat band in the middle, with the shading confined
        // to the upper and lower edge.
        body.addColour (0.3, pn);
        body.addColour (0.6, pn);
        g.setGradientFill (body);
        g.fillRoundedRectangle (fo - fm, 0.0f, (float) (height / 2), fh, 6.0f);

        // Spacing of the five grip lines, in whole pixels: height 40 gives 20 / 6 = 3, so they lie
        // at -6, -3, 0, 3 and 6 from the centre.
        const int step = (height / 2) / 6;
        g.setGradientFill (juce::ColourGradient::vertical (pn, 0.0f, ct, fh));
        for (int i = -2; i <= 2; ++i)
        {
            const auto lineX = (float) (o + i * step);
            g.drawLine (lineX, 4.0f, lineX, fh - 4.0f, 0.7f);
        }

        g.setGradientFill (juce::ColourGradient (tx, fo + fm, 0.0f, pn, fo + fm, fh, true));
        g.drawRoundedRectangle (fo - fm, 1.0f, (float) (height / 2), fh - 2.0f, 6.0f, 0.5f);
        return;
    }

    const int t = juce::jmin (width, 35);
    const int u = t / 4;
    // The cap is 2 * u high. If the slider is no higher than that, there is no room to move it,
    // and the limits for c below would meet or cross. At width 40, t is 35 and u is 8, so a height
    // of 16 or less draws no cap.
    if (u >= height - u)
        return;

    const auto p = (float) slider.valueToProportionOfLength (slider.getValue());
    const auto fu = (float) u;
    // The proportion is flipped because the maximum is at the top. At height 200, 0.75 gives c =
    // 50, while 1.0 would give 0 and is held at u, so that the cap's upper half stays visible.
    const auto c = juce::jlimit (fu, fh - fu, (1.0f - p) * fh);
    const auto x0 = (float) (width / 2 - t / 2);
    const auto ft = (float) t;

    // The cap is two halves meeting at c. Both gradients have the same colour there, so no seam
    // shows. Each gradient must be used before the next is set, since they share the kept one.
    setLinearGradient (g, tx, { 0.0f, c - fu }, pn, { 0.0f, c });
    fillRounded (g, { x0, c - fu, ft, fu }, 4.0f);
    setLinearGradient (g, pn, { 0.0f, c }, se, { 0.0f, c + fu });
    fillRounded (g, { x0, c, ft, fu }, 4.0f);
    g.setColour (pn);
    drawRounded (g, { x0 + 3.0f, c - fu / 2.0f, ft - 6.0f, fu }, 4.0f, 1.0f);
}

void StyleSheet::drawRotarySlider (juce::Graphics& g, int, int, int, int, float sliderPosProportional,
                                   float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    // The value is drawn as text further down, so JUCE's own text box is removed, which also
    // leaves its space to the dial.
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);

    const int W = slider.getWidth();
    const int H = slider.getHeight();
    // The inset of 3 is half the stroke width, so the ring's outer edge just touches the
    // component's edge: a 60 x 60 slider has a radius of 27 and a ring from 24 to 30.
    const juce::Rectangle<float> ellipse (3.0f, 3.0f, (float) (W - 6), (float) (H - 6));
    const auto stroke = juce::PathStrokeType (6.0f);

    juce::Path whole;
    whole.addCentredArc (ellipse.getCentreX(), ellipse.getCentreY(), ellipse.getWidth() / 2.0f,
                         ellipse.getHeight() / 2.0f, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (slider.findColour (StyleSheet::trackColourId));
    g.strokePath (whole, stroke);

    juce::Path value;
    // The value arc covers part of the full arc drawn before it. From 1 to 5 radians, a proportion
    // of 0.25 ends it at 1 + 4 * 0.25 = 2.
    value.addCentredArc (ellipse.getCentreX(), ellipse.getCentreY(), ellipse.getWidth() / 2.0f,
                         ellipse.getHeight() / 2.0f, 0.0f, rotaryStartAngle,
                         rotaryStartAngle + (rotaryEndAngle - rotaryStartAngle) * sliderPosProportional, true);
    g.setColour (slider.findColour (controlColourId));
    g.strokePath (value, stroke);

    const auto text = slider.findColour (StyleSheet::textColourId);
    g.setColour (text.withAlpha (0.6f));
    // Centred in the upper half, the name stands above the value, which is centred over the full
    // height.
    g.drawText (slider.getName(), 0, 0, W, H / 2, juce::Justification::centred, true);
    g.setColour (text);
    g.drawText (slider.getTextFromValue (slider.getValue()), 0, 0, W, H, juce::Justification::centred, true);
}

//==============================================================================
void StyleSheet::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                                bool vertical, int thumbStart, int thumbSize, bool, bool)
{
    g.fillAll (bar.findColour (juce::ScrollBar::backgroundColourId));

    const auto fx = (float) x;
    const auto fy = (float) y;
    const auto fw = (float) width;
    const auto fh = (float) height;
    const auto thickness = vertical ? fw : fh;

    // The kept paths on the message thread, paths of this paint elsewhere.
    auto* kept = KeptDrawing::onMessageThread();
    juce::Path ownTrack, ownThumb;
    // Up to the last use of these references, nothing may call fillRounded or drawRounded, as both
    // refill kept->path and would replace the track. setLinearGradient and strokeKept leave the
    // two paths alone.
    auto& track = kept != nullptr ? kept->path : ownTrack;
    auto& thumb = kept != nullptr ? kept->second : ownThumb;
    track.clear();
    thumb.clear();
    track.addRoundedRectangle (fx + 1.0f, fy + 1.0f, fw - 2.0f, fh - 2.0f, (thickness - 2.0f) / 2.0f);

    // With no thumb to show, the path stays empty and the later fills and the stroke draw nothing.
    // Otherwise the thumb lies 2 pixels in from its slot, and the jmax calls keep narrow bars and
    // short thumbs from getting negative sizes.
    if (thumbSize > 0)
    {
        const auto corner = juce::jmax (0.0f, (thickness - 4.0f) / 2.0f);
        if (vertical)
            thumb.addRoundedRectangle (fx + 2.0f, (float) thumbStart + 2.0f, juce::jmax (0.0f, fw - 4.0f),
                                       juce::jmax (0.0f, (float) thumbSize - 4.0f), corner);
        else
            thumb.addRoundedRectangle ((float) thumbStart + 2.0f, fy + 2.0f, juce::jmax (0.0f, (float) thumbSize - 4.0f),
                                       juce::jmax (0.0f, fh - 4.0f), corner);
    }

    // The shading runs across the bar, not along it. Both points share the other coordinate, so a
    // vertical bar is shaded from left to right over the first 70 % of its width.
    const auto axisStart = vertical ? juce::Point<float> (fx, 0.0f) : juce::Point<float> (0.0f, fy);
    const auto axisEnd = vertical ? juce::Point<float> (fx + 0.7f * fw, 0.0f) : juce::Point<float> (0.0f, fy + 0.7f * fh);
    const auto thumbColour = bar.findColour (juce::ScrollBar::thumbColourId);

    // Without a track colour in this sheet's own table, the track is the thumb colour under a
    // layer of black that thins from about 27 % (0x44 of 255) to about 10 % (0x19).
    if (isColourSpecified (juce::ScrollBar::trackColourId))
        g.setColour (bar.findColour (juce::ScrollBar::trackColourId));
    else
        setLinearGradient (g, thumbColour.overlaidWith (juce::Colour (0x44000000)), axisStart,
                           thumbColour.overlaidWith (juce::Colour (0x19000000)), axisEnd);
    g.fillPath (track);

    const auto shadeStart = vertical ? juce::Point<float> (fx + 0.6f * fw, 0.0f) : juce::Point<float> (0.0f, fy + 0.6f * fh);
    const auto shadeEnd = vertical ? juce::Point<float> (fx + fw, 0.0f) : juce::Point<float> (0.0f, fy + fh);
    // A second pass over the same track darkens its far side: clear up to 60 % of the thickness,
    // then rising to about 10 % black at the edge.
    setLinearGradient (g, juce::Colours::transparentBlack, shadeStart, juce::Colour (0x19000000), shadeEnd);
    g.fillPath (track);

    g.setColour (thumbColour);
    g.fillPath (thumb);

    {
        // Limits the shading to the thumb's far half. Subtracting the halved size covers odd sizes
        // too: a width of 13 starts at 6 and takes 7. The clip must end with this block, or the
        // outline below would be cut in half.
        juce::Graphics::ScopedSaveState state (g);
        if (vertical)
            g.reduceClipRegion (x + width / 2, y, width - width / 2, height);
        else
            g.reduceClipRegion (x, y + height / 2, width, height - height / 2);
        setLinearGradient (g, juce::Colour (0x10000000), shadeStart, juce::Colours::transparentBlack, shadeEnd);
        g.fillPath (thumb);
    }

    g.setColour (juce::Colour (0x4c000000));
    // A bar repainted with its thumb in the same place finds its outline again; strokeKept makes a
    // new one when the thumb moves or changes size.
    strokeKept (g, thumb, 0.4f);
}

//==============================================================================
void StyleSheet::drawCornerResizer (juce::Graphics& g, int w, int h, bool, bool)
{
    juce::Path triangle;
    // The right angle is at the bottom right, 2 pixels short of both edges.
    triangle.addTriangle (0.0f, (float) (h - 2), (float) (w - 2), (float) (h - 2), (float) (w - 2), 0.0f);
    g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.15f));
    g.fillPath (triangle);
}

void StyleSheet::drawResizableFrame (juce::Graphics& g, int w, int h, const juce::BorderSize<int>& border)
{
    if (border.isEmpty())
        return;

    const juce::Rectangle<int> content (border.getLeft(), border.getTop(), w - border.getLeftAndRight(),
                                        h - border.getTopAndBottom());
    juce::Graphics::ScopedSaveState state (g);
    // With the content cut out of the clip, the frame can't paint over it. Its line runs just
    // outside: a 100 x 80 window with a border of 4 has content at 4, 4, 92, 72 and the line
    // around 3, 3, 94, 74. The saved state then brings the old clip back.
    g.excludeClipRegion (content);
    g.setColour (findColour (panelColourId));
    g.drawRect (content.expanded (1), 1);
}

//==============================================================================
juce::Rectangle<int> StyleSheet::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                   juce::Rectangle<int> parentArea)
{
    juce::AttributedString text;
    text.append (tipText, fontWithKerning (13.0f, 0.075f), juce::Colours::white);

    juce::TextLayout layout;
    layout.createLayout (text, 400.0f);

    // The size is limited to the parent first, so the position limits below can always keep the
    // box inside.
    const int w = juce::jmin (juce::roundToInt (layout.getWidth() + 16.0f), parentArea.getWidth());
    const int h = juce::jmin (juce::roundToInt (layout.getHeight() + 12.0f), parentArea.getHeight());
    // The tip goes right of and below the pointer, and is pushed back at the far edges. In a
    // parent from 0 to 800, a tip 200 wide at pointer x = 700 moves from 712 to 600. The outer
    // jmax has the last word, so the left and top edges stay visible.
    const int x = juce::jmax (parentArea.getX(), juce::jmin (screenPos.x + 12, parentArea.getRight() - w));
    const int y = juce::jmax (parentArea.getY(), juce::jmin (screenPos.y + 20, parentArea.getBottom() - h));
    return { x, y, w, h };
}

void StyleSheet::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto w = (float) width;
    const auto h = (float) height;

    const auto background = findColour (juce::TooltipWindow::backgroundColourId);
    g.setGradientFill (
        juce::ColourGradient::vertical (background, 0.0f, background.withMultipliedBrightness (0.66f), h));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 5.0f);

    const auto outline = findColour (juce::TooltipWindow::outlineColourId);
    g.setGradientFill (juce::ColourGradient::vertical (outline, 0.0f, outline.brighter (0.3f), h));
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 5.0f, 1.0f);

    juce::AttributedString styled;
    styled.setJustification (juce::Justification::topLeft);
    // The first line becomes a bold title, the rest a smaller grey body. Both substring calls drop
    // the line break between them, so it is added by hand; further breaks stay in the body.
    if (text.containsChar ('\n'))
    {
        const auto title = fontWithKerning (14.0f, 0.075f, juce::Font::bold);
        styled.append (text.upToFirstOccurrenceOf ("\n", false, false), title, juce::Colours::white);
        styled.append ("\n", title, juce::Colours::white);
        styled.append (text.fromFirstOccurrenceOf ("\n", false, false), fontWithKerning (12.0f, 0.075f),
                       juce::Colour (0xffd3d3d3));
    }
    else
    {
        styled.append (text, fontWithKerning (12.0f, 0.075f), juce::Colours::white);
    }

    juce::TextLayout layout;
    layout.createLayout (styled, w - 12.0f);
    layout.draw (g, { 8.0f, 8.0f, w - 16.0f, h - 16.0f });
}

//==============================================================================
int StyleSheet::getTabButtonBestWidth (juce::TabBarButton& button, int tabDepth)
{
    const juce::Font font ((float) tabDepth * 0.6f);
    const int w = font.getStringWidth (button.getButtonText().trim()) + 2 * getTabButtonOverlap (tabDepth);
    // The extra 20 comes after the limits, so a depth of 30 gives widths from 80 to 260, not 60 to
    // 240.
    return juce::jlimit (2 * tabDepth, 8 * tabDepth, w) + 20;
}

void StyleSheet::drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header)
{
    const auto h = (float) header.getHeight();
    const auto section = header.findColour (sectionColourId);
    g.setGradientFill (juce::ColourGradient::vertical (section, 0.0f, header.findColour (controlColourId), h));
    g.fillRect (header.getLocalBounds());

    g.setColour (section);
    g.drawLine (0.0f, h, (float) header.getWidth(), h, 1.0f);
}

void StyleSheet::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent& header,
                                        const juce::String& columnName, int, int width, int height, bool, bool,
                                        int columnFlags)
{
    g.setFont (juce::Font (13.0f, juce::Font::italic));
    // Text and sort arrow take their colours from this sheet's palette, so colours set on the
    // header itself change only its background and lines.
    g.setColour (palette.text.withMultipliedAlpha (0.5f));
    g.drawText (capitalisedColumnName (columnName), 4, 4, width - 8, height - 8, juce::Justification::centredLeft,
                false);

    const bool forwards = (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0;
    const bool backwards = (columnFlags & juce::TableHeaderComponent::sortedBackwards) != 0;
    if (forwards || backwards)
    {
        const auto fh = (float) height;
        const auto e = (float) (width - height);
        // One formula gives both arrows, because gap swaps the tip and the base. At width 100 and
        // height 20, e is 80: forwards has gap 7, with the tip at (85, 7) and the base at y = 13,
        // pointing up; backwards has gap 13 and points down.
        const auto gap = (forwards ? 0.35f : 0.65f) * fh;
        juce::Path triangle;
        triangle.addTriangle (e, fh - gap, e + 0.25f * fh, gap, e + 0.5f * fh, fh - gap);
        g.setColour (palette.accent);
        g.fillPath (triangle);
    }

    g.setColour (header.findColour (sectionColourId));
    g.drawLine ((float) (width - 1), 3.0f, (float) (width - 1), (float) (height - 3), 1.0f);
}
