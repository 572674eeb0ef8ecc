/*
 * Draws one sampler pad and turns mouse input and drops on it into actions on its player. A left
 * press in the launch area opens a change gesture and normally raises the launch parameter, which
 * mouseUp lowers again; a right press opens an asynchronous menu whose result reaches
 * handleMenuResult. For drawing, hasNewFrame compares the current inputs with those paint last
 * stored, and paint reuses cached images for border and icon and a cached path for the waveform.
 * Player and launch parameter may be null, so the handlers fetch and test them first.
 */
#include "sampler/SamplerPad.h"

#include "framework/MidiParam.h"
#include "rack/EffectsHost.h"
#include "sampler/SampleDrops.h"
#include "sampler/SamplePlayer.h"
#include "ui/SharedDrawing.h"
#include "ui/StyleSheet.h"

#include <cmath>

SamplerPad::SamplerPad (SamplePlayer* p) : shared (MySharedData::getInstance())
{
    player = p;
    // A pad can be built without a player: it then paints nothing, ignores presses and refuses
    // drags.
    if (p != nullptr)
    {
        launch = &p->getLaunchParam();
        p->addChangeListener (this);
    }
    setRepaintsOnMouseActivity (true);
    // The pads lie over the deck strip, which lays a new frame while its grid moves.
    keepFrameImage();
}

SamplerPad::~SamplerPad()
{
    if (auto* p = getPlayer())
        p->removeChangeListener (this);
}

SamplePlayer* SamplerPad::getPlayer() const
{
    return static_cast<SamplePlayer*> (player.get());
}

bool SamplerPad::inLaunchArea (juce::Point<int> at) const
{
    // The launch area is the top left 55% of each side, without coordinate 0. On a 50 px pad the
    // limit is 27.5, so 1 to 27 count.
    return at.x > 0 && (float)at.x < 0.55f * (float)getWidth() && at.y > 0 && (float)at.y < 0.55f * (float)getHeight();
}

//==============================================================================
void SamplerPad::showMenu (juce::PopupMenu& menu, std::function<void (int)> onResult)
{
    // Returns at once; onResult runs later, when the menu closes, with 0 if nothing was chosen.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), [onResult] (int result) { onResult (result); });
}

void SamplerPad::startExternalDrag (const juce::StringArray& files)
{
    // The false lets the drop target copy the file but not move it away from the player.
    juce::DragAndDropContainer::performExternalDragDropOfFiles (files, false, this);
}

void SamplerPad::handleMenuResult (int result)
{
    // Both receivers get the same number. The load and learn ids do not overlap, so each can tell
    // its own choices apart.
    if (auto* p = getPlayer())
        p->handleLoadMenuResult (result);
    if (auto* param = launch.get())
        param->handleLearnMenuResult (result);
}

void SamplerPad::mouseDown (const juce::MouseEvent& e)
{
    auto* p = getPlayer();
    auto* param = launch.get();
    if (p == nullptr || param == nullptr)
        return;

    if (e.mods.isRightButtonDown())
    {
        // With another look-and-feel the cast gives null and the submenus simply have no icons.
        auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel());
        const auto iconOf = [sheet] (const StyleIcon StyleSheet::*icon) -> std::unique_ptr<juce::Drawable>
        { return sheet != nullptr ? (sheet->*icon).createCopy() : nullptr; };
        juce::PopupMenu load, learn, menu;
        p->buildLoadMenu (load);
        // The launch parameter's mapped MIDI messages take ids above every id of the load menu.
        param->addLearnItemsToMenu (learn, SamplePlayer::firstFreeMenuId);
        menu.addSubMenu ("Load", load, true, iconOf (&StyleSheet::loadIcon));
        menu.addSubMenu ("Learn", learn, true, iconOf (&StyleSheet::learnIcon));
        if (shared->isDeveloperAccount())
        {
            const auto range = param->getNormalisableRange();
            const auto name = param->getName (100);
            menu.addSeparator();
            for (auto [id, text] : { std::pair (nameItemId, name.isEmpty() ? juce::String ("invalid") : name),
                                     std::pair (minItemId, "min: " + juce::String (range.start)),
                                     std::pair (maxItemId, "max: " + juce::String (range.end)),
                                     std::pair (unitsItemId, "units: " + param->getUnits() + " " + param->getLabel()) })
            {
                // These rows are disabled: they show the parameter's data and cannot be chosen.
                juce::PopupMenu::Item item (text);
                item.itemID = id;
                item.isEnabled = false;
                item.colour = juce::Colours::orange;
                menu.addItem (item);
            }
            menu.addSeparator();
        }
        // The pad may be deleted while the menu is still open; the safe pointer then turns null
        // and the result is dropped.
        juce::Component::SafePointer<SamplerPad> safe (this);
        showMenu (menu, [safe] (int result)
                  {
                      if (safe != nullptr)
                          safe->handleMenuResult (result);
                  });
        return;
    }

    if (!e.mods.isLeftButtonDown())
        return;
    // Rearms mouseDrag, which starts at most one file drag per press.
    dragStarted = false;
    if (inLaunchArea (e.getPosition()))
    {
        // The gesture opens before the value changes, so that the press belongs to it. gestureOpen
        // records that an end is still owed.
        param->beginChangeGesture();
        gestureOpen = true;
        // An empty pad that is not armed has nothing to launch or record, so the press opens the
        // audio browser instead.
        if (p->hasAudio() || p->armToRec)
            param->setNormalisedValue (1.0f, true, 0.0);
        else
            openAudioBrowser (*p);
    }
    p->makeFocused();
    repaint();
}

void SamplerPad::mouseUp (const juce::MouseEvent&)
{
    auto* param = launch.get();
    if (param == nullptr)
        return;
    // Lowered before the gesture ends, so that press and release fall within the same gesture.
    if (param->getValue() > 0.0f)
        param->setNormalisedValue (0.0f, true, 0.0);
    // Reading and clearing the flag in one step means that the gesture ends once, although
    // mouseExit tries to end it too.
    if (std::exchange (gestureOpen, false))
        param->endChangeGesture();
}

void SamplerPad::mouseExit (const juce::MouseEvent&)
{
    if (auto* param = launch.get(); param != nullptr && std::exchange (gestureOpen, false))
        param->endChangeGesture();
    setMouseCursor (juce::MouseCursor::NormalCursor);
    hover = false;
    repaint();
}

void SamplerPad::mouseDrag (const juce::MouseEvent& e)
{
    auto* p = getPlayer();
    // A file drag needs the pointer both outside the pad and more than 100 px from the press, so
    // slipping just over the edge of a small pad starts nothing.
    if (p == nullptr || dragStarted || !p->isPresetOwned() || getLocalBounds().contains (e.getPosition())
        || e.getDistanceFromDragStart() <= 100)
        return;
    dragStarted = true;
    const juce::File file (p->getClipPath());
    startExternalDrag (juce::StringArray (file.existsAsFile() ? file.getFullPathName() : juce::String()));
}

//==============================================================================
bool SamplerPad::isInterestedInDragSource (const SourceDetails& details)
{
    // Accepts whatever has a non-empty description; itemDropped sorts out what it is.
    return getPlayer() != nullptr && details.description.toString().isNotEmpty();
}

void SamplerPad::itemDragEnter (const SourceDetails&)
{
    hover = true;
    repaint();
}

void SamplerPad::itemDragExit (const SourceDetails&)
{
    hover = false;
    repaint();
}

void SamplerPad::itemDropped (const SourceDetails& details)
{
    if (auto* p = getPlayer())
    {
        const auto text = details.description.toString();
        // Plug-ins are looked up before paths: every hosted plug-in's identifier is an absolute path.
        if (isWebAddress (text))
            loadDroppedText (*p, text);
        else if (auto type = text.isNotEmpty() ? shared->knownPlugins.getTypeForFile (text) : nullptr)
        {
            // A recognised plug-in without an effects host is ignored; it does not fall through to
            // being loaded as text.
            if (auto* host = p->getEffectsHost())
                host->addEffect (std::make_unique<juce::PluginDescription> (*type));
        }
        else
            loadDroppedText (*p, text);
    }
    setMouseCursor (juce::MouseCursor::NormalCursor);
    hover = false;
    repaint();
}

bool SamplerPad::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Takes exactly one file. This query also switches the highlight on, and fileDragExit or
    // filesDropped switches it off.
    if (files.size() != 1 || getPlayer() == nullptr)
        return false;
    hover = true;
    setMouseCursor (juce::MouseCursor::CopyingCursor);
    repaint();
    return true;
}

void SamplerPad::fileDragExit (const juce::StringArray&)
{
    hover = false;
    repaint();
}

void SamplerPad::filesDropped (const juce::StringArray& files, int, int)
{
    if (auto* p = getPlayer(); p != nullptr && files.size() == 1)
        p->loadAudioFile (files[0]);
    hover = false;
    repaint();
}

//==============================================================================
juce::Colour SamplerPad::getPadColour()
{
    auto* p = getPlayer();
    if (p == nullptr)
        return {};
    const auto accent = findColour (StyleSheet::accentColourId);
    // The tints are applied in turn, so later ones weigh more. With opaque colours, a pad both
    // hovered by a drag and focused ends at 1 - 0.4 * 0.25 = 90% accent.
    auto colour = p->getDisplayColour().interpolatedWith (findColour (StyleSheet::controlColourId), 0.33f);
    if (isMouseOver())
        colour = colour.withMultipliedBrightness (1.3f);
    if (hover)
        colour = colour.interpolatedWith (accent, 0.6f);
    if (p->isFocused())
        colour = colour.interpolatedWith (accent, 0.75f);
    return colour;
}

// Traces the level around the play position as a closed outline, then fits it and a mirrored copy
// into the lower half of the pad. The path is cleared first, so each early return leaves it empty,
// which makes paint try again next time.
void SamplerPad::buildLevelRing()
{
    levelRing.clear();
    auto* p = getPlayer();
    const auto w = (float)getWidth(), h = (float)getHeight();
    const auto n = p != nullptr ? p->getClipLength() : 0;
    // A recording that has only just begun can have audio and no length yet: no ring then.
    if (p == nullptr || n <= 0 || w < 1.0f || h < 1.0f)
        return;
    // The window is q samples wide with the play position in its middle. With q = 24000, w = 100
    // and position 48000, s is 36000, k is 240, and x = 50 reads sample 48000.
    const auto q = (double)shared->getSamplesPerBar() * 0.25;
    auto position = p->getPlayPosition();
    if (position > (double)n)
        position = 0.0;
    const auto s = position - q / 2.0;
    // At least 1, for windows with fewer samples than pixels.
    const auto k = juce::jmax (1, (int)(q / (double)w));
    const bool loop = p->getPlayMode() == 0;

    juce::Path ring;
    ring.startNewSubPath (w, h);
    for (int x = (int)w; x >= 0; x -= 2)
    {
        auto v = (int)((double)x / (double)w * q + s);
        // In C++ the remainder of a negative number is negative, hence the second step: with n =
        // 100, v = -30 gives -30, then 70. Outside play mode 0 an index beyond the clip is passed
        // on unchanged.
        if (loop && (v < 0 || v >= n))
            v = ((v % n) + n) % n;
        const auto level = p->getWaveformLevel (v, k, -1);
        // Zero has no logarithm, so silence is set to -100 dB. The next line maps -60 to 0 dB onto
        // bottom to top: level 0.1 is -20 dB and lands a third of the way down.
        const auto dB = level > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (level)) : -100.0f;
        const auto y = (1.0f - juce::jlimit (0.0f, 1.0f, (dB + 60.0f) / 60.0f)) * h;
        ring.lineTo ((float)x, y);
    }
    ring.lineTo (0.0f, h);
    ring.closeSubPath();

    const auto bounds = ring.getBounds();
    // A silent window gives a flat outline, and scaling it to fit would divide by its zero height.
    if (bounds.getHeight() <= 0.0f || bounds.getWidth() <= 0.0f)
        return;
    auto top = ring;
    // Fitting stretches the outline to the full band, so the loudest point shown touches the top
    // whatever its level. For h = 80 the outline fills 0 to 20 and its mirror 20 to 30; the final
    // shift by 40 puts them at 40 to 60 and 60 to 70.
    top.scaleToFit (0.0f, 0.0f, w, h / 4.0f, false);
    auto flipped = ring;
    flipped.applyTransform (juce::AffineTransform::verticalFlip (h));
    flipped.scaleToFit (0.0f, h / 4.0f, w, h / 8.0f, false);
    levelRing = top;
    levelRing.addPath (flipped);
    levelRing.applyTransform (juce::AffineTransform::translation (0.0f, h / 2.0f));
}

bool SamplerPad::layerNeedsDrawing (Layer& layer, int width, int height, const juce::Path& path, juce::Colour first,
                                    juce::Colour second)
{
    // Size, path and both colours form the cache key. A true result means the image is blank and
    // the new key already stored, so the caller must draw into it at once; the next call would
    // otherwise take the blank image for a finished one.
    if (layer.image.isValid() && layer.image.getWidth() == width && layer.image.getHeight() == height && layer.path == path
        && layer.first == first && layer.second == second)
        return false;
    // An image of the right size is reused, but must be wiped, as antialiased edges would blend
    // with the old pixels.
    if (layer.image.isValid() && layer.image.getWidth() == width && layer.image.getHeight() == height)
        layer.image.clear (layer.image.getBounds());
    else
        layer.image = juce::Image (juce::Image::ARGB, width, height, true);
    layer.path = path;
    layer.first = first;
    layer.second = second;
    return true;
}

void SamplerPad::drawLayer (juce::Graphics& g, const Layer& layer)
{
    // The image holds the drawing's own premultiplied pixels; laid down at full opacity they blend as the drawing did.
    g.setOpacity (1.0f);
    // Source and target rectangles are the same, so pixels are copied without scaling. The caller
    // must have set covered beforehand.
    const auto& a = layer.covered;
    g.drawImage (layer.image, a.getX(), a.getY(), a.getWidth(), a.getHeight(), a.getX(), a.getY(), a.getWidth(), a.getHeight());
}

void SamplerPad::paintBorder (juce::Graphics& g, juce::Colour pad)
{
    const auto w = getWidth(), h = getHeight();
    const auto fw = (float) w, fh = (float) h;
    const auto outer = pad.withMultipliedBrightness (1.5f).withRotatedHue (0.1f);
    // One routine serves both the direct and the cached route, so they draw the same shape.
    const auto draw = [&] (juce::Graphics& target)
    {
        target.setGradientFill (juce::ColourGradient (pad, fw / 2.0f, fh / 2.0f, outer, fw, fh, true));
        target.drawRoundedRectangle (1.0f, 1.0f, fw - 2.0f, fh - 2.0f, 4.0f, 1.5f);
    };
    // Scaled contexts (and pads too small for a frame of strips) draw directly.
    constexpr int edge = 6; // the rounded outline (corner radius 4, 1.5 px wide, 1 px in) lies within 6 px of the edges
    // The cached image has one pixel per unit, so at another scale it would be resampled. At 12 px
    // or less no room is left between opposite strips.
    if (g.getInternalContext().getPhysicalPixelScaleFactor() != 1.0f || w <= 2 * edge || h <= 2 * edge)
    {
        draw (g);
        return;
    }
    if (layerNeedsDrawing (border, w, h, {}, pad, outer))
    {
        juce::Graphics lg (border.image);
        draw (lg);
    }
    // Laid down as four strips round the edges: the inside of the image is empty.
    for (const auto strip : { juce::Rectangle<int> (0, 0, w, edge), juce::Rectangle<int> (0, h - edge, w, edge),
                              juce::Rectangle<int> (0, edge, edge, h - 2 * edge), juce::Rectangle<int> (w - edge, edge, edge, h - 2 * edge) })
    {
        // The side strips run only between the top and bottom ones. No corner is laid down twice,
        // which would darken its half-transparent pixels.
        border.covered = strip;
        drawLayer (g, border);
    }
}

void SamplerPad::paintIcon (juce::Graphics& g, const juce::Path& icon, juce::Colour pad)
{
    const auto w = getWidth(), h = getHeight();
    const auto stroke = pad.withMultipliedBrightness (1.5f), fill = pad.withMultipliedBrightness (0.6f);
    const auto draw = [&] (juce::Graphics& target)
    {
        auto scaled = icon;
        // Stretched to 40% of each side in whole pixels, without keeping proportions: a 75 px side
        // gives 30. The fill goes on after the stroke and covers its inner half.
        scaled.scaleToFit (4.0f, 4.0f, (float) (int) (0.4f * (float) w), (float) (int) (0.4f * (float) h), false);
        target.setColour (stroke);
        target.strokePath (scaled, juce::PathStrokeType (4.0f));
        target.setColour (fill);
        target.fillPath (scaled);
        return scaled;
    };
    if (g.getInternalContext().getPhysicalPixelScaleFactor() != 1.0f)
    {
        draw (g);
        return;
    }
    if (layerNeedsDrawing (iconLayer, w, h, icon, stroke, fill))
    {
        juce::Graphics lg (iconLayer.image);
        const auto scaled = draw (lg);
        // What the stroke can reach: its outline's bounds, a pixel more for the edge's antialiasing.
        juce::Path outline;
        juce::PathStrokeType (4.0f).createStrokedPath (outline, scaled);
        // Clipped to the image and kept with it, so later frames copy just this area without
        // measuring the stroke again.
        iconLayer.covered = outline.getBounds().getSmallestIntegerContainer().expanded (1).getIntersection ({ w, h });
    }
    drawLayer (g, iconLayer);
}

// Gathers the state that decides how the pad looks. A value that paint uses but this leaves out
// cannot by itself bring about a new frame, so extend the two together.
SamplerPad::FrameInputs SamplerPad::currentFrameInputs()
{
    FrameInputs inputs;
    auto* p = getPlayer();
    if (p == nullptr)
        return inputs;
    inputs.colour = getPadColour().getARGB();
    inputs.moving = p->isPlaying() || p->isLiveRecording() || p->isStacking();
    inputs.audio = p->hasAudio();
    inputs.downloading = p->isDownloading();
    inputs.progress = p->getDownloadProgress();
    inputs.focused = p->isFocused();
    inputs.launchLit = isMouseOver() && inLaunchArea (getMouseXYRelative());
    inputs.level = p->getOutputStrip().getLevel (-1);
    inputs.icon = p->getPadIcon();
    return inputs;
}

bool SamplerPad::hasNewFrame()
{
    const auto inputs = currentFrameInputs();
    // Movement asks for a frame by itself because the play position is not among the inputs.
    // Otherwise a difference keeps answering true until paint stores the new inputs.
    return inputs.moving || ! (inputs == shownInputs);
}

void SamplerPad::paint (juce::Graphics& g)
{
    auto* p = getPlayer();
    if (p == nullptr)
        return;
    shownInputs = currentFrameInputs();
    const auto w = getWidth(), h = getHeight();
    const auto fw = (float)w, fh = (float)h;
    auto pad = getPadColour();

    paintBorder (g, pad);

    const auto progress = p->getDownloadProgress();
    // Once progress is above zero, the download ring replaces both waveform and icon; until then
    // the usual content stays.
    if (p->isDownloading() && progress > 0.0f)
    {
        // On a 90 px square pad the ring is 60 px across, 15 px in from the edges. It grows
        // clockwise from the top, so 0.25 is a quarter turn, and its hole takes 75% of the
        // diameter.
        const auto u = w / 6;
        juce::Path segment;
        segment.addPieSegment ((float)u, (float)u, (float)(w - 2 * u), (float)(h - 2 * u), 0.0f,
                               juce::MathConstants<float>::twoPi * progress, 0.75f);
        g.setColour (pad.withRotatedHue (0.1f + 0.2f * progress));
        g.fillPath (segment);
    }
    else
    {
        if (p->hasAudio())
        {
            // At rest the last path is reused; it is rebuilt when the play position or the
            // recording can move on.
            if (p->isPlaying() || p->isLiveRecording() || levelRing.isEmpty())
                buildLevelRing();
            const auto level = p->getOutputStrip().getLevel (-1);
            auto f = findColour (StyleSheet::controlColourId);
            if (p->isFocused())
                f = f.brighter (0.4f);
            // Blended in after the focus tint, so red dominates on a focused pad too.
            if (p->isLiveRecording() || p->isStacking())
                f = f.interpolatedWith (juce::Colours::red, 0.9f);
            // The output level brightens only the centre: level 0.5 multiplies its brightness by
            // 1.25. The colour fades to 15% opacity at half the pad's width.
            juce::ColourGradient fill (f.withMultipliedBrightness (1.0f + 0.5f * level), fw / 2.0f, fh / 2.0f, f.withAlpha (0.15f),
                                       fw, fh / 2.0f, true);
            g.setGradientFill (fill);
            g.fillPath (levelRing);
            const auto glow = f.withMultipliedBrightness (1.5f).withRotatedHue (0.1f).withMultipliedSaturation (1.3f);
            g.setGradientFill (juce::ColourGradient (glow, fw / 2.0f, fh / 2.0f, glow.withAlpha (0.05f), fw, fh / 2.0f, true));
            g.strokePath (levelRing, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved));
        }
        else
            levelRing.clear();

        // The border is already painted, so this highlight reaches only the icon.
        if (isMouseOver() && inLaunchArea (getMouseXYRelative()))
            pad = pad.withMultipliedBrightness (1.6f).withMultipliedSaturation (1.6f).withRotatedHue (0.05f);

        if (const auto icon = p->getPadIcon(); !icon.isEmpty())
            paintIcon (g, icon, pad);
    }

    // Developer accounts see a red mark on a clip whose asset entry has no id.
    if (shared->isDeveloperAccount() && p->hasAudio())
        if (const auto asset = p->getMetaTree().getChildWithName ("asset"); asset.isValid() && !asset.hasProperty ("id"))
        {
            g.setColour (juce::Colours::red);
            g.setFont (juce::Font (15.0f));
            g.drawText ("!", w - 20, 5, 15, 15, juce::Justification::centred);
        }

    // Comes last so that it lies over everything drawn above.
    drawSheen (g, *this);
}
