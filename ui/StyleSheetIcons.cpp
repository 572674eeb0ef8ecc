// The icon set: simple vector shapes built in code, each in its own small design box (consumers scale
// them). Rebuilt from scratch on every seed change so icons drawn in the palette's colours follow it.
#include "ui/StyleSheet.h"

#include <cmath>

namespace
{
using juce::Colour;
using juce::FillType;
using juce::Path;

// A fill with zero alpha, passed where only the stroke should show. Passing `untouched` instead
// would paint the enclosed area solid black.
const Colour none = juce::Colours::transparentBlack;
const Colour white = juce::Colours::white;
// An untouched drawable shape: opaque black fill, black stroke of thickness 0.
const Colour untouched = juce::Colours::black;

// Gives an icon its outline and two separate paints. The thickness is in the units of the path's
// own design box, so the same number looks heavier on a smaller box. Mitred joints and butt caps
// are the defaults, which keeps line ends exactly at their coordinates.
void setIcon (StyleIcon& icon, const Path& path, const FillType& stroke, float thickness, const FillType& fill,
              juce::PathStrokeType::JointStyle joint = juce::PathStrokeType::mitered,
              juce::PathStrokeType::EndCapStyle cap = juce::PathStrokeType::butt)
{
    // An outline already stroked this way (by an earlier look, or by this one before a reseed) is not stroked again.
    icon.setOutline (path, juce::PathStrokeType (thickness, joint, cap));
    // Both paints are set on each call, whatever happens to the outline, so a changed palette
    // colour reaches an icon whose geometry stayed the same.
    icon.setStrokeFill (stroke);
    icon.setFill (fill);
}

// JUCE takes an ellipse as top-left corner plus size, so centre and radius are converted: circle
// (10, 6, 4) becomes the box at 6, 2 sized 8 x 8.
Path circle (float cx, float cy, float r)
{
    Path p;
    p.addEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);
    return p;
}

// The corner radius defaults to 0, which gives square corners. The sub-path is closed, so the
// stroke joins at all four corners.
Path rect (float x, float y, float w, float h, float corner = 0.0f)
{
    Path p;
    p.addRoundedRectangle (x, y, w, h, corner);
    return p;
}

Path triangle (float x1, float y1, float x2, float y2, float x3, float y3)
{
    Path p;
    p.addTriangle (x1, y1, x2, y2, x3, y3);
    return p;
}

// Builds one open sub-path per inner list of flat x, y pairs. Each list needs at least one pair,
// because the first two values are read without a check. Nothing is closed here: a shape that
// should return to its start repeats its first point, as folder() does.
Path lines (std::initializer_list<std::initializer_list<float>> polylines)
{
    Path p;
    for (auto& poly : polylines)
    {
        auto it = poly.begin();
        p.startNewSubPath (it[0], it[1]);
        // Starts after the first pair and steps by whole pairs. For { 10, 2, 10, 14 } it adds one
        // line, at i = 2. The i + 1 test keeps a leftover single value from being read as half a
        // point.
        for (size_t i = 2; i + 1 < poly.size(); i += 2)
            p.lineTo (it[i], it[i + 1]);
    }
    return p;
}

// Two crossing bars centred in a square: size 20 and bar 4 give a = 8, so each bar covers 8 to 12.
// They overlap in the middle, so a visible stroke would also trace the bar edges inside the
// crossing. The caller therefore uses thickness 0 and relies on the fill.
Path plus (float size, float bar)
{
    const auto a = (size - bar) / 2.0f;
    Path p;
    p.addRectangle (a, 0.0f, bar, size);
    p.addRectangle (0.0f, a, size, bar);
    return p;
}

Path power()
{
    Path p;
    // JUCE arc angles are radians clockwise from the top. Running from 0.6 to 2 pi - 0.6 leaves a
    // gap of 1.2 radians at the top, and the vertical line below passes through it.
    p.addCentredArc (10.0f, 11.0f, 7.0f, 7.0f, 0.0f, 0.6f, juce::MathConstants<float>::twoPi - 0.6f, true);
    // A new sub-path lifts the pen; otherwise a line would be drawn from the end of the arc.
    p.startNewSubPath (10.0f, 2.0f);
    p.lineTo (10.0f, 10.0f);
    return p;
}

// The shaft and the head are separate polylines that meet at the tip (10, 14). The tray starts at
// y = 15, just below it.
Path arrowDown (bool withTray)
{
    auto p = lines ({ { 10.0f, 2.0f, 10.0f, 14.0f }, { 5.0f, 9.0f, 10.0f, 14.0f, 15.0f, 9.0f } });
    if (withTray)
        p.addPath (lines ({ { 3.0f, 15.0f, 3.0f, 18.0f, 17.0f, 18.0f, 17.0f, 15.0f } }));
    return p;
}

Path folder()
{
    return lines ({ { 2.0f, 5.0f, 8.0f, 5.0f, 10.0f, 7.0f, 18.0f, 7.0f, 18.0f, 16.0f, 2.0f, 16.0f, 2.0f, 5.0f } });
}

Path person()
{
    auto p = circle (10.0f, 6.0f, 4.0f);
    p.startNewSubPath (3.0f, 19.0f);
    // The curve does not reach its control points. At its middle y is (19 + 3 * 10 + 3 * 10 + 19)
    // / 8 = 12.25, which leaves the shoulders clear of the head, whose lower edge is at y = 10.
    p.cubicTo (3.0f, 10.0f, 17.0f, 10.0f, 17.0f, 19.0f);
    return p;
}

Path globe()
{
    auto p = circle (10.0f, 10.0f, 8.0f);
    // Same height as the outer circle but half as wide, so the two touch at top and bottom and
    // read as meridians.
    p.addEllipse (6.0f, 2.0f, 8.0f, 16.0f);
    p.startNewSubPath (2.0f, 10.0f);
    p.lineTo (18.0f, 10.0f);
    return p;
}

Path magnifier()
{
    auto p = circle (8.0f, 8.0f, 6.0f);
    // The rim crosses the diagonal at about 12.24 (8 + 6 * 0.707). The handle starts just outside
    // that, close enough for the stroke width to bridge the gap.
    p.startNewSubPath (12.5f, 12.5f);
    p.lineTo (18.0f, 18.0f);
    return p;
}

// Samples the wave at 41 points, joined by 40 straight segments whatever the cycle count, so more
// cycles means a coarser curve. The swing is 0.4 of the height either side of the middle: a height
// of 20 gives y from 2 to 18.
Path sineWave (float width, float height, float cycles)
{
    Path p;
    for (int i = 0; i <= 40; ++i)
    {
        const auto x = width * (float) i / 40.0f;
        // The sine is subtracted because y grows downwards, so the wave rises first.
        const auto y = height / 2.0f
                       - 0.4f * height * std::sin (juce::MathConstants<float>::twoPi * cycles * (float) i / 40.0f);
        // The first point has to open the sub-path; a lineTo on an empty path would start from the
        // origin.
        if (i == 0)
            p.startNewSubPath (x, y);
        else
            p.lineTo (x, y);
    }
    return p;
}

Path loopArrows()
{
    Path p;
    // Two arcs, one for each half of the ring, with gaps of 0.6 radians at top and bottom. The
    // final `true` starts a new sub-path for each, without which a line would bridge the gap.
    p.addCentredArc (10.0f, 10.0f, 7.0f, 7.0f, 0.0f, 0.3f, juce::MathConstants<float>::pi - 0.3f, true);
    p.addCentredArc (10.0f, 10.0f, 7.0f, 7.0f, 0.0f, juce::MathConstants<float>::pi + 0.3f,
                     juce::MathConstants<float>::twoPi - 0.3f, true);
    p.addPath (lines ({ { 14.0f, 14.0f, 16.5f, 12.5f, 17.5f, 15.5f } }));
    return p;
}

Path gear()
{
    Path p;
    for (int i = 0; i < 8; ++i)
    {
        // Eight teeth, 45 degrees apart, drawn as strokes from the rim at radius 6 out to radius
        // 9. At i = 1 the tooth runs from about (14.24, 14.24) to (16.36, 16.36).
        const auto a = juce::MathConstants<float>::twoPi * (float) i / 8.0f;
        p.startNewSubPath (10.0f + 6.0f * std::cos (a), 10.0f + 6.0f * std::sin (a));
        p.lineTo (10.0f + 9.0f * std::cos (a), 10.0f + 9.0f * std::sin (a));
    }
    p.addEllipse (4.0f, 4.0f, 12.0f, 12.0f);
    // The hub is not a hole: with the path's default non-zero winding the fill covers it too, and
    // only its stroked edge shows.
    p.addEllipse (7.5f, 7.5f, 5.0f, 5.0f);
    return p;
}

Path padlock()
{
    auto p = rect (3.0f, 9.0f, 14.0f, 10.0f, 2.0f);
    p.startNewSubPath (6.0f, 9.0f);
    p.lineTo (6.0f, 6.0f);
    // No new sub-path is requested here, so the arc carries on from (6, 6), its own starting point
    // at -pi / 2. It passes over the top to (14, 6), making the shackle one continuous line down
    // to the body.
    p.addCentredArc (10.0f, 6.0f, 4.0f, 4.0f, 0.0f, -juce::MathConstants<float>::halfPi,
                     juce::MathConstants<float>::halfPi);
    p.lineTo (14.0f, 9.0f);
    return p;
}

// A small bar with a dot: the MIDI source icons differ by where the dot sits.
Path midiSource (float dotX, float dotY)
{
    auto p = rect (2.0f, 16.0f, 16.0f, 2.0f);
    // The bar's top edge is at y = 16, so a dot centred at 13.5 or higher stays clear of it.
    p.addEllipse (dotX - 2.5f, dotY - 2.5f, 5.0f, 5.0f);
    return p;
}

// A filter's response in the shared 30 x 20 design box, closed down to the bottom edge.
template <typename Response>
Path filterShape (Response response)
{
    Path p;
    p.startNewSubPath (1.0f, 20.0f);
    for (int i = 0; i <= 28; ++i)
    {
        // 29 samples, one per unit from x = 1 to x = 29, while the response sees 0 to 1. Samples
        // are about 0.036 apart in that range, so a feature much narrower than that could fall
        // between them. The narrowest bump used below has width 0.06.
        const auto x = 1.0f + (float) i;
        // Clamping keeps a response that goes out of range inside the box. Level 0 lands at y =
        // 19, one unit above the closing edge, and level 1 at y = 2; 0.7 gives 7.1.
        const auto level = juce::jlimit (0.0f, 1.0f, response ((float) i / 28.0f));
        p.lineTo (x, 19.0f - 17.0f * level);
    }
    p.lineTo (29.0f, 20.0f);
    p.closeSubPath();
    return p;
}

float smoothStep (float edge0, float edge1, float x)
{
    const auto t = juce::jlimit (0.0f, 1.0f, (x - edge0) / (edge1 - edge0));
    return t * t * (3.0f - 2.0f * t);
}

// A bell curve that is 1 at the centre, about 0.37 one width away and about 0.02 two widths away.
// The width must not be zero.
float bump (float centre, float width, float x)
{
    const auto d = (x - centre) / width;
    return std::exp (-d * d);
}

FillType filterGradient (Colour text, float alpha)
{
    // A horizontal gradient in filterShape's coordinates, from x = 1 to x = 29. The ends keep the
    // text colour and lose only their alpha, so the fade does not shift towards another hue. Full
    // strength is reached 5% in, at x = 2.4, and held until x = 27.6.
    juce::ColourGradient gradient (text.withAlpha (0.0f), 1.0f, 0.0f, text.withAlpha (0.0f), 29.0f, 0.0f, false);
    gradient.addColour (0.05, text.withMultipliedAlpha (alpha));
    gradient.addColour (0.95, text.withMultipliedAlpha (alpha));
    return gradient;
}
} // namespace

// Reads palette.text, so the palette must be up to date before this runs. Icons drawn from `text`
// follow it, while the others use the fixed colours below.
void StyleSheet::createIconPaths()
{
    const auto text = palette.text;
    const auto grey = Colour (0xff808080);
    const auto gold = Colour (0xffffd700);
    const auto lightBlue = Colour (0xffadd8e6);
    const auto darkRed = Colour (0xff8b0000);
    const auto green = Colour (0xff008000);
    const auto lightGrey = Colour (0xffd3d3d3);
    const auto lightGreen = Colour (0xff90ee90);
    // A generator shared by the whole process. The two icons that draw from it, linksIcon and
    // noiseWaveIcon, get new geometry on each call.
    auto& random = juce::Random::getSystemRandom();

    setIcon (powerIcon, power(), grey, 1.0f, none);
    // Same path and thickness as powerIcon, so only the colour changes between the two states.
    setIcon (powerOnIcon, power(), gold, 1.0f, none);
    // The line is open, but filling closes it implicitly. Both ends lie at y = 10, so the tint
    // falls between the wave and its midline.
    setIcon (liveIcon, lines ({ { 2.0f, 10.0f, 6.0f, 10.0f, 8.0f, 3.0f, 12.0f, 17.0f, 14.0f, 10.0f, 18.0f, 10.0f } }),
             lightBlue, 2.0f, lightBlue.withAlpha (0.3f));
    setIcon (recordIcon, circle (10.0f, 10.0f, 7.0f), darkRed, 4.0f, darkRed.withAlpha (0.5f));
    setIcon (recordOnIcon, circle (10.0f, 10.0f, 7.0f), darkRed, 4.0f, Colour (0xffff0000));
    {
        auto stack = rect (2.0f, 12.0f, 16.0f, 5.0f);
        stack.addRectangle (4.0f, 6.0f, 12.0f, 5.0f);
        stack.addRectangle (6.0f, 0.0f, 8.0f, 5.0f);
        setIcon (stackIcon, stack, darkRed, 2.0f, Colour (0xffff0000).withAlpha (0.5f));
    }
    const auto playShape = triangle (3.0f, 1.0f, 18.0f, 10.0f, 3.0f, 19.0f);
    setIcon (playIcon, playShape, green, 3.0f, Colour (0xff006400));
    // The bars are just thick lines: thickness 5 around x = 6 and x = 14 covers 3.5 to 8.5 and
    // 11.5 to 16.5.
    setIcon (pauseIcon, lines ({ { 6.0f, 2.0f, 6.0f, 18.0f }, { 14.0f, 2.0f, 14.0f, 18.0f } }), text, 5.0f, none);
    setIcon (playOnIcon, playShape, green, 3.0f, lightGreen);
    {
        auto sample = sineWave (20.0f, 20.0f, 1.5f);
        setIcon (sampleIcon, sample, lightGrey, 3.0f, none);
    }
    setIcon (cueIcon, triangle (2.0f, 2.0f, 18.0f, 2.0f, 10.0f, 18.0f), Colour (0xffb8860b), 1.0f, Colour (0xffdaa520));
    const auto stopShape = rect (2.0f, 2.0f, 16.0f, 16.0f, 2.0f);
    setIcon (stopIcon, stopShape, Colour (0xff0000ff), 3.0f, Colour (0xff00008b));
    setIcon (downloadOnIcon, arrowDown (true), Colour (0xffff0000), 3.0f, none);
    setIcon (stopOnIcon, stopShape, Colour (0xff87ceeb), 3.0f, Colour (0xff0000ff));
    setIcon (loadItemIcon, folder(), white, 1.0f, none);
    setIcon (downloadIcon, arrowDown (true), white, 1.0f, none);
    {
        auto save = lines ({ { 2.0f, 2.0f, 15.0f, 2.0f, 18.0f, 5.0f, 18.0f, 18.0f, 2.0f, 18.0f, 2.0f, 2.0f } });
        save.addRectangle (6.0f, 2.0f, 8.0f, 5.0f);
        save.addRectangle (5.0f, 11.0f, 10.0f, 7.0f);
        setIcon (saveIcon, save, white, 1.5f, none);
    }
    {
        auto mini = rect (1.0f, 1.0f, 18.0f, 14.0f);
        mini.addRectangle (10.0f, 8.0f, 8.0f, 6.0f);
        setIcon (miniViewIcon, mini, green, 0.0f, none);
    }
    // The black fill has nothing to paint, because two straight lines enclose no area.
    setIcon (removeIcon, lines ({ { 3.0f, 3.0f, 17.0f, 17.0f }, { 17.0f, 3.0f, 3.0f, 17.0f } }), text, 6.0f, untouched);
    setIcon (padIdleIcon, rect (2.0f, 2.0f, 16.0f, 16.0f, 4.0f), Colour (0xff006400), 3.0f, none);
    setIcon (playModeIcon, lines ({ { 2.0f, 6.0f, 16.0f, 6.0f }, { 12.0f, 2.0f, 16.0f, 6.0f, 12.0f, 10.0f }, { 18.0f, 14.0f, 4.0f, 14.0f }, { 8.0f, 10.0f, 4.0f, 14.0f, 8.0f, 18.0f } }),
             text, 3.0f, none);
    setIcon (loopIcon, loopArrows(), Colour (0xff9acd32), 3.0f, none);
    {
        auto mute = lines ({ { 2.0f, 7.0f, 6.0f, 7.0f, 11.0f, 2.0f, 11.0f, 18.0f, 6.0f, 13.0f, 2.0f, 13.0f, 2.0f, 7.0f } });
        mute.addPath (lines ({ { 14.0f, 7.0f, 19.0f, 13.0f }, { 19.0f, 7.0f, 14.0f, 13.0f } }));
        setIcon (muteIcon, mute, Colour (0xffff0000), 3.0f, none);
    }
    {
        // The gradient paints the stroke, not the disc. It runs over y = 0 to 20 while the ring's
        // centre line spans 2 to 18, so the brightness seen goes from about 0.74 down to 0.26.
        juce::ColourGradient invert (grey.withBrightness (0.8f), 0.0f, 0.0f, grey.withBrightness (0.2f), 0.0f, 20.0f,
                                     false);
        auto shape = circle (10.0f, 10.0f, 8.0f);
        setIcon (invertIcon, shape, invert, 1.0f, untouched);
    }
    setIcon (deckButtonIcon, circle (10.0f, 10.0f, 8.0f), text, 3.0f, untouched);
    setIcon (deckButtonIcon2, rect (2.0f, 2.0f, 16.0f, 16.0f, 5.0f), text, 3.0f, untouched);
    {
        auto window = rect (1.0f, 3.0f, 18.0f, 14.0f);
        window.addPath (lines ({ { 1.0f, 6.0f, 19.0f, 6.0f } }));
        setIcon (windowIcon, window, text, 1.0f, none);
    }
    {
        auto track = circle (10.0f, 10.0f, 8.0f);
        // With a stroke of 4 this radius 2 circle fills in to a solid dot of radius 4. The outer
        // ring covers radius 6 to 10, leaving a clear band between them.
        track.addEllipse (8.0f, 8.0f, 4.0f, 4.0f);
        setIcon (trackIcon, track, grey, 4.0f, none);
        setIcon (trackOnIcon, track, gold, 4.0f, none);
    }
    setIcon (menuIcon, lines ({ { 2.0f, 4.0f, 18.0f, 4.0f }, { 2.0f, 10.0f, 18.0f, 10.0f }, { 2.0f, 16.0f, 18.0f, 16.0f } }),
             lightBlue, 1.5f, none);
    {
        auto pack = rect (2.0f, 6.0f, 16.0f, 12.0f);
        pack.addPath (lines ({ { 2.0f, 6.0f, 6.0f, 2.0f, 14.0f, 2.0f, 18.0f, 6.0f } }));
        setIcon (packIcon, pack, grey, 2.0f, grey.withAlpha (0.33f));
        // A pack on this machine carries a tick; one that is not carries a downward arrow.
        auto installed = pack;
        // Drawn on a copy, so `pack` stays unmarked for the next variant.
        installed.addPath (lines ({ { 6.0f, 12.0f, 9.0f, 15.0f, 14.0f, 9.0f } }));
        setIcon (packInstalledIcon, installed, grey, 2.0f, grey.withAlpha (0.33f));
        auto missing = pack;
        missing.addPath (lines ({ { 10.0f, 8.0f, 10.0f, 16.0f }, { 7.0f, 13.0f, 10.0f, 16.0f, 13.0f, 13.0f } }));
        setIcon (packMissingIcon, missing, grey, 2.0f, none);
    }
    {
        // Exploring a pack: an eye.
        juce::Path eye;
        eye.startNewSubPath (1.0f, 10.0f);
        // A quadratic curve gets only halfway to its control point: the lids peak at y = 5.5 and
        // 14.5, which leaves room for the iris from 7 to 13.
        eye.quadraticTo (10.0f, 1.0f, 19.0f, 10.0f);
        eye.quadraticTo (10.0f, 19.0f, 1.0f, 10.0f);
        eye.closeSubPath();
        eye.addEllipse (7.0f, 7.0f, 6.0f, 6.0f);
        setIcon (viewIcon, eye, Colour (0xffb8860b), 1.5f, none);
        setIcon (viewOnIcon, eye, Colour (0xffffd700), 1.5f, Colour (0xffffd700).withAlpha (0.3f));
    }
    // The account, online search and local search pairs share one scheme: faded grey when off,
    // light blue when on, with the same path and thickness in both states.
    setIcon (accountIcon, person(), grey.withAlpha (0.6f), 2.0f, none);
    setIcon (accountOnIcon, person(), lightBlue, 2.0f, none);
    setIcon (searchOnlineIcon, globe(), grey.withAlpha (0.6f), 2.0f, none);
    setIcon (searchOnlineOnIcon, globe(), lightBlue, 2.0f, none);
    {
        // The library on this machine: a drive with its status light.
        auto local = rect (2.0f, 5.0f, 16.0f, 10.0f, 2.0f);
        local.addPath (lines ({ { 2.0f, 11.0f, 18.0f, 11.0f } }));
        local.addEllipse (13.5f, 12.0f, 2.0f, 2.0f);
        setIcon (searchLocalIcon, local, grey.withAlpha (0.6f), 2.0f, none);
        setIcon (searchLocalOnIcon, local, lightBlue, 2.0f, none);
    }
    {
        auto rack = rect (2.0f, 2.0f, 16.0f, 5.0f);
        // The units are 1 apart and the stroke is 2 thick, so neighbouring edges merge into one
        // bar, here from y = 6 to 9.
        rack.addRectangle (2.0f, 8.0f, 16.0f, 5.0f);
        rack.addRectangle (2.0f, 14.0f, 16.0f, 5.0f);
        setIcon (fxRackIcon, rack, lightBlue, 2.0f, none);
    }
    {
        auto learn = lines ({ { 4.0f, 18.0f, 4.0f, 8.0f, 10.0f, 3.0f, 16.0f, 8.0f, 16.0f, 18.0f } });
        learn.addEllipse (8.0f, 9.0f, 4.0f, 4.0f);
        setIcon (learnIcon, learn, lightGreen, 1.0f, none);
    }
    {
        const auto salmon = Colour (0xfffa8072);
        auto audio = lines ({ { 1.0f, 10.0f, 4.0f, 10.0f, 6.0f, 4.0f, 9.0f, 16.0f, 12.0f, 2.0f, 15.0f, 18.0f, 17.0f, 10.0f, 19.0f, 10.0f } });
        setIcon (audioIcon, audio, salmon, 1.5f, salmon.withBrightness (0.5f));
    }
    setIcon (quantizeIcon, lines ({ { 1.0f, 18.0f, 1.0f, 14.0f, 6.0f, 14.0f, 6.0f, 10.0f, 11.0f, 10.0f, 11.0f, 6.0f, 16.0f, 6.0f, 16.0f, 2.0f, 19.0f, 2.0f } }),
             lightGrey, 1.0f, none);
    setIcon (addIcon, plus (20.0f, 4.0f), text, 0.0f, text);
    // Stroked rather than filled, and smaller than addIcon: the arms span 2 to 18 at thickness 2,
    // against 0 to 20 at thickness 4.
    setIcon (addOnIcon, lines ({ { 10.0f, 2.0f, 10.0f, 18.0f }, { 2.0f, 10.0f, 18.0f, 10.0f } }), lightBlue, 2.0f, none);
    {
        auto load = folder();
        load.addPath (lines ({ { 10.0f, 15.0f, 10.0f, 9.0f }, { 7.5f, 11.5f, 10.0f, 9.0f, 12.5f, 11.5f } }));
        setIcon (loadIcon, load, white, 1.5f, none);
    }
    setIcon (fileIcon, lines ({ { 4.0f, 1.0f, 12.0f, 1.0f, 16.0f, 5.0f, 16.0f, 19.0f, 4.0f, 19.0f, 4.0f, 1.0f }, { 12.0f, 1.0f, 12.0f, 5.0f, 16.0f, 5.0f } }),
             white, 1.0f, none);
    {
        Path sync;
        sync.addCentredArc (10.0f, 10.0f, 7.0f, 7.0f, 0.0f, 0.2f, juce::MathConstants<float>::pi - 0.2f, true);
        sync.addTriangle (1.5f, 9.0f, 6.0f, 9.0f, 3.0f, 13.0f);
        sync.addCentredArc (10.0f, 10.0f, 7.0f, 7.0f, 0.0f, juce::MathConstants<float>::pi + 0.2f,
                            juce::MathConstants<float>::twoPi - 0.2f, true);
        sync.addTriangle (14.0f, 11.0f, 18.5f, 11.0f, 17.0f, 7.0f);
        setIcon (syncIcon, sync, gold, 1.33f, gold.withAlpha (0.5f));
    }
    {
        Path links;
        for (int bar = 1; bar <= 4; ++bar)
        {
            const auto x = 5.0f * (float) bar;
            links.startNewSubPath (x, 0.0f);
            links.lineTo (x, 20.0f);
            // nextFloat() is below 1, so the tick lands on a whole number from 2 to 17 and stays
            // within the line's length. A draw of 0.5 gives 10.
            const auto y = std::floor (random.nextFloat() * 16.0f + 2.0f);
            links.startNewSubPath (x - 1.5f, y);
            links.lineTo (x + 1.5f, y);
        }
        setIcon (linksIcon, links, Colour (0xffc0c0c0), 1.2f, none);
    }
    setIcon (lockIcon, padlock(), gold, 2.0f, gold.withAlpha (0.5f));
    {
        auto pin = circle (10.0f, 6.0f, 4.0f);
        pin.addPath (lines ({ { 10.0f, 10.0f, 10.0f, 19.0f } }));
        setIcon (pinIcon, pin, white, 1.5f, none);
    }
    setIcon (velocityIcon, midiSource (10.0f, 4.0f), white, 0.0f, white);
    setIcon (aftertouchIcon, midiSource (10.0f, 11.0f), white, 0.0f, white);
    setIcon (mpeXIcon, midiSource (4.0f, 8.0f), white, 0.0f, white);
    setIcon (mpeYIcon, midiSource (16.0f, 4.0f), white, 0.0f, white);
    {
        auto note = circle (6.0f, 15.0f, 3.5f);
        // The stem overlaps the right side of the head, which reaches x = 9.5, so the filled parts
        // read as one piece without a stroke.
        note.addRectangle (8.5f, 2.0f, 1.5f, 13.0f);
        note.addRectangle (8.5f, 2.0f, 7.0f, 2.0f);
        setIcon (noteIcon, note, white, 0.0f, white);
    }
    setIcon (releaseIcon, lines ({ { 1.0f, 4.0f, 8.0f, 4.0f, 19.0f, 18.0f } }), white, 2.0f, none);
    {
        // With thickness 0 the fill alone draws this, closing the open outline from (5, 5) back to
        // (1, 2).
        auto purchase = lines ({ { 1.0f, 2.0f, 4.0f, 2.0f, 6.0f, 13.0f, 17.0f, 13.0f, 19.0f, 5.0f, 5.0f, 5.0f } });
        purchase.addEllipse (6.0f, 15.0f, 3.0f, 3.0f);
        purchase.addEllipse (14.0f, 15.0f, 3.0f, 3.0f);
        setIcon (purchaseIcon, purchase, green, 0.0f, green);
    }
    setIcon (browseIcon, magnifier(), white, 1.0f, none);
    setIcon (magnifierIcon, magnifier(), text, 1.5f, none);
    {
        auto zoom = magnifier();
        zoom.addPath (lines ({ { 5.0f, 8.0f, 11.0f, 8.0f }, { 8.0f, 5.0f, 8.0f, 11.0f } }));
        setIcon (zoomIcon, zoom, white, 1.0f, none);
    }
    {
        auto image = rect (1.0f, 3.0f, 18.0f, 14.0f);
        image.addPath (triangle (3.0f, 15.0f, 9.0f, 7.0f, 14.0f, 15.0f));
        image.addEllipse (13.0f, 5.0f, 3.0f, 3.0f);
        setIcon (imageIcon, image, untouched, 0.0f, Colour (0xff00bfff).withSaturation (0.6f));
    }
    {
        const auto beige = Colour (0xfff5f5dc);
        setIcon (onlineIcon, globe(), beige, 2.0f, beige.withAlpha (0.6f));
    }
    setIcon (adsrIcon, lines ({ { 1.0f, 19.0f, 5.0f, 2.0f, 9.0f, 9.0f, 15.0f, 9.0f, 19.0f, 19.0f } }), Colour (0xffffa500), 1.0f,
             none);
    setIcon (controlsIcon, lines ({ { 2.0f, 5.0f, 18.0f, 5.0f }, { 2.0f, 10.0f, 18.0f, 10.0f }, { 2.0f, 15.0f, 18.0f, 15.0f }, { 6.0f, 3.0f, 6.0f, 7.0f }, { 13.0f, 8.0f, 13.0f, 12.0f }, { 9.0f, 13.0f, 9.0f, 17.0f } }),
             lightGrey, 2.0f, none);
    {
        Path noise;
        noise.startNewSubPath (0.0f, 0.0f);
        for (int j = 0; j < 40; ++j)
            noise.lineTo ((float) j, random.nextFloat() * 200.0f - 100.0f);
        noise.lineTo (41.0f, 0.0f);
        // Stretches the result to exactly 200 x 100 without keeping proportions, so the highest
        // and lowest random values always touch the edges and the raw range of -100 to 100 does
        // not matter. This design box is far larger than that of the other icons.
        noise.scaleToFit (0.0f, 0.0f, 200.0f, 100.0f, false);
        setIcon (noiseWaveIcon, noise, untouched, 0.0f, untouched);
    }
    setIcon (lfoIcon, sineWave (20.0f, 20.0f, 1.0f), white, 1.5f, none);
    {
        // The gradient ends at (10, 10) but the drops reach further. Past that point the last
        // colour continues, so everything with x + y of 20 or more is plain blue.
        const juce::ColourGradient colours (Colour (0xffff0000), 0.0f, 0.0f, Colour (0xff0000ff), 10.0f, 10.0f, false);
        auto drops = circle (6.0f, 6.0f, 4.0f);
        drops.addEllipse (10.0f, 4.0f, 8.0f, 8.0f);
        drops.addEllipse (5.0f, 10.0f, 8.0f, 8.0f);
        setIcon (colorsIcon, drops, colours, 2.0f, colours);
    }
    setIcon (settingsIcon, gear(), grey, 1.2f, grey.withAlpha (0.6f));
    {
        // A corner radius of 3 is half the height, so both links have fully round ends. They
        // overlap between x = 9 and x = 11.
        auto link = rect (1.0f, 7.0f, 10.0f, 6.0f, 3.0f);
        link.addRoundedRectangle (9.0f, 7.0f, 10.0f, 6.0f, 3.0f);
        setIcon (linkIcon, link, lightBlue.withMultipliedBrightness (1.2f), 1.75f, none, juce::PathStrokeType::curved,
                 juce::PathStrokeType::rounded);
    }
    {
        Path refresh;
        // The arc stops 0.2 radians short of the top and begins 0.5 past it; the arrowhead sits in
        // that gap.
        refresh.addCentredArc (10.0f, 10.0f, 7.0f, 7.0f, 0.0f, 0.5f, juce::MathConstants<float>::twoPi - 0.2f, true);
        refresh.addPath (lines ({ { 10.0f, 0.0f, 13.0f, 3.0f, 10.0f, 6.0f } }));
        setIcon (refreshIcon, refresh, Colour (0xff90ee90), 4.0f, none);
    }
    {
        Path seq;
        const float heights[] = { 10.0f, 4.0f, 14.0f, 7.0f };
        // A pitch of 4.75 with bars 3.75 wide leaves gaps of 1, and the last bar ends at x = 19.
        // Subtracting the height from 20 stands the bars on a common baseline.
        for (int i = 0; i < 4; ++i)
            seq.addRectangle (1.0f + 4.75f * (float) i, 20.0f - heights[i], 3.75f, heights[i]);
        setIcon (seqIcon, seq, lightGreen, 1.0f, green);
    }
    {
        Path follower;
        follower.startNewSubPath (1.0f, 18.0f);
        follower.quadraticTo (4.0f, 2.0f, 8.0f, 6.0f);
        follower.quadraticTo (13.0f, 12.0f, 19.0f, 16.0f);
        setIcon (envFollowerIcon, follower, lightGrey.withAlpha (0.8f), 1.0f, none);
    }
    {
        auto mods = sineWave (20.0f, 10.0f, 1.0f);
        // Each wave is 10 high, so moving the second down by 10 stacks them: the first covers y =
        // 1 to 9, the second 11 to 19.
        mods.addPath (sineWave (20.0f, 10.0f, 2.0f), juce::AffineTransform::translation (0.0f, 10.0f));
        setIcon (modsIcon, mods, lightBlue, 1.0f, none);
    }

    const auto filterStroke = filterGradient (text, 1.0f);
    const auto filterFill = filterGradient (text, 0.33f);
    // The response parameter is generic because each lambda below has its own type. The gradients
    // are captured by reference and shared by all the filter icons.
    auto setFilter = [&] (StyleIcon& icon, auto response)
    { setIcon (icon, filterShape (response), filterStroke, 1.0f, filterFill); };

    // Level 0.7 up to 0.55, then down to 0 at 0.85. The bump adds a resonant peak at the knee: at
    // x = 0.55 the level is 0.85. The high pass below is the exact mirror image.
    setFilter (lowPassIcon, [] (float x) { return 0.7f - 0.7f * smoothStep (0.55f, 0.85f, x) + 0.15f * bump (0.55f, 0.06f, x); });
    setFilter (highPassIcon, [] (float x) { return 0.7f * smoothStep (0.15f, 0.45f, x) + 0.15f * bump (0.45f, 0.06f, x); });
    setFilter (bandPassIcon, [] (float x) { return 0.9f * bump (0.5f, 0.15f, x); });
    setFilter (notchIcon, [] (float x) { return 0.7f - 0.7f * bump (0.5f, 0.08f, x); });
    // Falls from 0.75 on the left to 0.35 on the right.
    setFilter (lowShelfIcon, [] (float x) { return 0.35f + 0.4f * (1.0f - smoothStep (0.3f, 0.6f, x)); });
    setFilter (highShelfIcon, [] (float x) { return 0.35f + 0.4f * smoothStep (0.4f, 0.7f, x); });
    setFilter (peakIcon, [] (float x) { return 0.4f + 0.5f * bump (0.5f, 0.1f, x); });
    // Takes the highest of the three curves instead of their sum, so the tails of the middle bump
    // do not lift the slopes beside it.
    setFilter (lpBpHpIcon, [] (float x)
               { return juce::jmax (0.6f - 0.6f * smoothStep (0.2f, 0.4f, x), 0.7f * bump (0.5f, 0.08f, x),
                                    0.6f * smoothStep (0.6f, 0.8f, x)); });
    setFilter (lpNotchHpIcon, [] (float x) { return 0.6f - 0.6f * bump (0.5f, 0.1f, x); });
    // The three features add onto a base of 0.35. They are far enough apart not to disturb each
    // other, giving about 0.6 on the left, 0.65 at the centre and 0.6 on the right.
    setFilter (lsPeakHsIcon, [] (float x)
               { return 0.35f + 0.25f * (1.0f - smoothStep (0.15f, 0.3f, x)) + 0.3f * bump (0.5f, 0.07f, x)
                        + 0.25f * smoothStep (0.7f, 0.85f, x); });
}
