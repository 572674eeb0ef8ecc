#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Drawing helpers shared by the combo boxes, the curve painters and every menu item.

// Background and frame of a combo box: the component's track colour at a quarter opacity, framed by a
// 1-pixel outline whose control colour fades in from the top.
void paintComboBackground (juce::Graphics&, juce::Component&);

// A closed area under a curve: from (left of the curve, baseline) along the curve's first sub-path to
// (right of the curve, baseline).
juce::Path makeAreaToBaseline (const juce::Path& curve, float baselineY);

// A font of the given height and style flags with an extra kerning factor.
juce::Font fontWithKerning (float height, float kerning, int styleFlags = juce::Font::plain);

// The shared curve style of the graphs: the area between the path and the baseline filled with a vertical gradient
// that fades out at the baseline, and the path stroked with a radial gradient around the component's centre. Does
// nothing for components under 20 x 10 or paths without extent.
void drawGraphCurve (juce::Graphics&, juce::Component&, const juce::Path& path, float baselineY);

// drawGraphCurve for a view that draws it every frame: the area, the stroke's outline and both gradient fills are
// kept and made again only when the path, the baseline, the size, the track colour or the context's scale change,
// so a frame over an unchanged curve builds nothing. On a one-to-one context whose origin is the component's top
// left (and that clips to the component) the two fills are kept as images of their own pixels and laid again from
// there: an image blit blends each stored premultiplied pixel exactly as the fill does, so the pixels are
// drawGraphCurve's.
class GraphCurvePainter
{
public:
    void draw (juce::Graphics&, juce::Component&, const juce::Path& path, float baselineY);

private:
    juce::Path source, area, stroke;
    juce::FillType areaFill, strokeFill;
    juce::Image areaPixels, strokePixels;
    float builtBaseline = 0.0f, builtWidth = 0.0f, builtHeight = 0.0f, builtScale = 0.0f;
    juce::Colour builtTrack;
    bool built = false;
};

// The faint radial light over screens, buttons and pictures, leaning toward the top middle of the monitor the
// component is on: from the control colour moved a third toward white at alpha 0.05, fading through two clear
// stops to endColour at the far point. Callers derive endColour from sheenBaseColour; without one the sheen
// fades to black (brightness 0, hue turned by 0.2).
void drawSheenOverlay (juce::Graphics&, juce::Component&, juce::Colour endColour);
void drawSheenOverlay (juce::Graphics&, juce::Component&);

// The control colour (id 10020) moved a third of the way toward white: the sheen's own colour.
juce::Colour sheenBaseColour (const juce::Component&);

// The sheen fading to black over preset buttons and graph canvases (drawSheenOverlay without an end colour).
void paintScreenLight (juce::Graphics&, juce::Component&);

// The sheen over the deck's strip and the sampler views: the same light, its clear stops turned in hue by 0.1
// and 0.15, ending in black turned by 0.2.
void drawSheen (juce::Graphics&, juce::Component&);

// A frame gradientFrameWidth pixels wide (it touches nothing inside them) from a darkened control colour at the
// top to the section colour at the bottom, brighter while hovered and while the keyboard focus is inside. Nothing
// under 8 x 8.
constexpr int gradientFrameWidth = 2;
void paintGradientFrame (juce::Graphics&, juce::Component&);

// A rounded box in the colour with a light and a shade outline.
void paintRaisedBox (juce::Graphics&, juce::Rectangle<int> area, juce::Colour colour);

// A caption bar: a radial gradient from the control colour at the top middle of the area to the section colour at
// its top left fills it, the text in upper case, 10 pt italic in the caption colour (id 10008) is centred in it, and
// a line in the text colour at alpha 0.5 runs along its bottom.
void drawSectionLabel (juce::Graphics&, const juce::Component&, const juce::String& text, juce::Rectangle<float> area);

// A small title box: the area filled in the tag colour (id 10031) with corners of 4, the caption in upper case,
// 10 pt italic, in the tag text colour (id 10032), centred in the area shrunk by 10 pixels on the left and right.
void drawTagBox (juce::Graphics&, const juce::Component&, const juce::String& text, juce::Rectangle<float> area);

// The shaded rounded panel of the details row and of instrument rows: a vertical gradient from the panel colour
// (id 10000) to it darkened by 0.75, outlined by a gradient from the strong colour (id 10002) to it brightened by
// 1.2, both ends turned in hue by width / 15000.
void paintShadedPanel (juce::Graphics&, const juce::Component&);

// The faint light every modulation graph lays over itself last: the sheen of drawSheenOverlay fading to black at
// alpha 0.05.
void drawAmbientShading (juce::Graphics&, juce::Component&);

// The graphs' 128 x 128 glow sprite (single channel): ten nested rounded rectangles i = 0..9 at (1.5i, 1.5i,
// 128 - 3i, 128 - 3i) with corners of 24 - i, white at opacity ((i + 1) / 10) squared.
juce::Image makeGlowSprite();
// The one glow sprite the graphs share, made by the first that asks for it (message thread).
juce::Image sharedGlowImage();

// A rounded panel filled with colour a, outlined twice by a radial gradient from a brightened (x 1.35) to a
// darkened (x 0.75) copy whose hues turn with the area's x position.
void drawGlowPanel (juce::Graphics&, juce::Rectangle<float> area, juce::Colour a);
