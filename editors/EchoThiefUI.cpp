/*
 * Shows an impulse-response effect as a full-size picture, over which two toggles reveal the
 * parameter knobs with the output meter, and the browser. Both position and visibility are decided
 * in resized(), so a toggle only has to call it again. A change message from the processor makes
 * the panel ask the web service about the current preset; the service's own message leads to the
 * matching reply being found and its picture shown, with local files as the fall-back. Files the
 * user picks go into the processor and its metadata. The processor's feedbackDetected flag is
 * shared by the alert, which polls and clears it, and by the painting of the meter's warning.
 */
#include "editors/EchoThiefUI.h"

#include "editors/TransferCurve.h"
#include "effects/time/EchoThiefProcessor.h"
#include "framework/CommonConstants.h"
#include "framework/MySharedData.h"
#include "library/SearchLayout.h"
#include "ui/DisplayWindow.h"
#include "ui/SharedDrawing.h"
#include "ui/StyleSheet.h"
#include "web/ServiceBaseSetting.h"

namespace
{
// The kinds are matched as parts of the extension, ignoring case: "aif" accepts ".aif", ".AIFF"
// and ".aiff". A file without an extension matches nothing.
bool extensionHasAny (const juce::File& file, std::initializer_list<const char*> kinds)
{
    const auto extension = file.getFileExtension();
    for (auto* kind : kinds)
        if (extension.containsIgnoreCase (kind))
            return true;
    return false;
}

// The address is compared without its parameters, so a reply about any clip passes; the caller
// still has to check the id.
bool isClipInfoReply (const API_Adaptor::Response& reply)
{
    return reply.url.toString (false) == API_Adaptor::getServiceBase() + "clip/get_audio_info/";
}

juce::File mediaFolder()
{
    return userDownloadsFolder().getChildFile ("API").getChildFile ("Media").getChildFile ("30").getChildFile ("EchoThief");
}
} // namespace

//==============================================================================
EchoThiefUI::ParamPanel::ParamPanel (EchoThiefProcessor* processor)
{
    // The sliders keep the parameters' order, on which the layout by index in resized() depends.
    for (auto* param : processor->params)
    {
        auto slider = std::make_unique<QL_Slider> (param);
        slider->alwaysKnob = true;
        addAndMakeVisible (*slider);
        sliders.push_back (std::move (slider));
    }
}

void EchoThiefUI::ParamPanel::paint (juce::Graphics& g)
{
    updateShiftedColours();
    drawGlowPanel (g, getLocalBounds().toFloat(), findColour (StyleSheet::panelColourId, true).withAlpha (0.9f));
}

void EchoThiefUI::ParamPanel::resized()
{
    const int n = (int)sliders.size();
    // Three sliders are indexed below without a further check, and n - 2 is a divisor, so fewer
    // than three cannot be laid out.
    if (n < 3)
        return;
    const int w = getWidth(), h = getHeight();
    // The first three sliders become full-width rows and those from index 3 to n - 2 square knobs
    // in a centred column; the last one gets no bounds. With 8 sliders and a height of 423, b is
    // 69.2 and c is 65, so the third row ends at 203. The knobs then start at d = 207 with e = 52,
    // and the four of them end at 415.
    const float b = (float)(h - 8) / (float)(n - 2);
    const int c = (int)(b - 4.0f);
    for (int k = 0; k < 3; ++k)
        sliders[(size_t)k]->setBounds (4, (int)((float)k * b), w - 8, c);
    const int d = sliders[2]->getBottom() + 4;
    const int e = (h - d - 8) / 4;
    for (int i = 3; i <= n - 2; ++i)
        sliders[(size_t)i]->setBounds (w / 2 - e / 2, d + (i - 3) * e, e, e);
}

//==============================================================================
EchoThiefUI::FeedbackAlert::FeedbackAlert (EchoThiefProcessor* p) : processor (p)
{
    startTimer (333);
}

EchoThiefUI::FeedbackAlert::~FeedbackAlert()
{
    stopTimer();
}

void EchoThiefUI::FeedbackAlert::timerCallback()
{
    // Acts only while the alert is hidden, so a new detection brings it back after a click has
    // dismissed it.
    if (!isVisible() && processor->feedbackDetected.load())
    {
        setVisible (true);
        repaint();
    }
}

bool EchoThiefUI::FeedbackAlert::hitTest (int, int)
{
    // The alert covers the whole panel and may be visible with nothing to report. Refusing the hit
    // while the flag is clear lets clicks through to the controls beneath.
    return processor->feedbackDetected.load();
}

void EchoThiefUI::FeedbackAlert::mouseDown (const juce::MouseEvent&)
{
    // The same flag drives the meter's glow and text in EchoThiefUI::paintOverChildren(), so
    // clearing it ends that warning too at the next repaint.
    processor->feedbackDetected.store (false);
    setVisible (false);
}

void EchoThiefUI::FeedbackAlert::paint (juce::Graphics& g)
{
    if (!processor->feedbackDetected.load())
        return;
    g.fillAll (findColour (StyleSheet::panelColourId, true).withAlpha (0.7f));
    g.setColour (juce::Colour (0xffff8c00));
    g.setFont (fontWithKerning (22.0f, 0.0f));
    g.drawText ("-= Feedback Detected =-", getLocalBounds(), juce::Justification::centred);
}

//==============================================================================
EchoThiefUI::EchoThiefUI (EchoThiefProcessor* p)
    : processor (p), outputMeter (&p->getOutputStrip(), "Volume"), browser (std::make_unique<SearchLayout> (*p)),
      shared (MySharedData::getInstance()), alert (p), paramPanel (p)
{
    // Decided once, at construction: for other accounts both pointers stay null, which is why
    // resized() tests them before use.
    if (shared->isDeveloperAccount())
    {
        transferCurve.reset (createTransferCurve (processor->compressor));
        addAndMakeVisible (*transferCurve);
        equaliserPanel.reset (processor->eq.createUI());
        if (equaliserPanel != nullptr)
            addAndMakeVisible (*equaliserPanel);
    }

    addAndMakeVisible (outputMeter);
    if (processor->params.size() > EchoThiefProcessor::volumeIndex)
        outputMeter.attachGainSlider (processor->params[EchoThiefProcessor::volumeIndex], false);
    if (auto* slider = outputMeter.getSlider(); slider != nullptr && slider->getName() != "V")
        slider->setName ("V");
    outputMeter.setLayoutMode (1);

    addAndMakeVisible (paramPanel);
    paramPanel.setAlpha (0.85f);
    addAndMakeVisible (artwork);
    artwork.vignette = true;
    addAndMakeVisible (*browser);
    browser->setAlpha (0.9f);

    // The cast gives null under any other look-and-feel; the buttons are then set up without icons
    // but still work.
    auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel());
    auto setUp = [this] (juce::DrawableButton& b, const juce::Drawable* icon, const juce::Drawable* onIcon,
                         const char* tip)
    {
        addAndMakeVisible (b);
        if (icon != nullptr)
            b.setImages (icon, nullptr, nullptr, nullptr, onIcon);
        b.setEdgeIndent (3);
        b.setTooltip (tip);
        b.addListener (this);
    };
    setUp (loadButton, sheet ? &sheet->loadIcon : nullptr, nullptr, "Load IR\nLoad your own impulse responses!");
    loadButton.setColour (juce::TextButton::buttonColourId, juce::Colours::black);
    setUp (imageButton, sheet ? &sheet->imageIcon : nullptr, nullptr, "Image\nAdd an image of the space");
    imageButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff008000));
    setUp (controlsToggle, sheet ? &sheet->controlsIcon : nullptr, nullptr, "Show Controls");
    // The button flips its state before it notifies its listeners, so resized(), called from
    // buttonClicked(), already reads the new state.
    controlsToggle.setClickingTogglesState (true);
    setUp (browserToggle, sheet ? &sheet->browseIcon : nullptr, sheet ? &sheet->browseIcon : nullptr, "Show Browser");
    browserToggle.setClickingTogglesState (true);

    addAndMakeVisible (alert);
    updateArtwork();
    setSize (920, 460);
    // Listening starts only after every child has been built, since the callbacks use the artwork.
    processor->addChangeListener (this);
    api.addChangeListener (this);
}

EchoThiefUI::~EchoThiefUI()
{
    // Both listeners go first, so no change message can reach a panel that is partly taken down.
    api.removeChangeListener (this);
    processor->removeChangeListener (this);
    // A component holds its effect as a bare pointer, so the meter must let go of the glow before
    // the members are destroyed.
    outputMeter.setComponentEffect (nullptr);
    chooser.reset();
    // The graphs read the processor's analysers and queues: they go before anything else.
    transferCurve.reset();
    equaliserPanel.reset();
}

void EchoThiefUI::resized()
{
    const int w = getWidth(), h = getHeight();
    artwork.setBounds (0, 0, w, h);
    // The picture is added after the parameter panel and would otherwise cover it.
    artwork.toBack();
    artwork.setOpaque (true);

    controlsToggle.setBounds (4, 4, 25, 25);
    const bool controls = controlsToggle.getToggleState();
    // Placed even while hidden, because the meter's position is taken from its right edge. At 920
    // x 460 the panel ends at x 119 and the meter starts at 123.
    paramPanel.setBounds (4, 33, w / 8, h - 37);
    paramPanel.setVisible (controls);

    browserToggle.setBounds (w - 24, 4, 20, 20);
    browserToggle.setAlwaysOnTop (true);
    const bool browsing = browserToggle.getToggleState();
    // At 920 x 460 the browser starts at x 644, is 276 wide and runs from y 28 to 456. The load
    // button is placed from its corner, in the strip above at y 4.
    browser->setBounds ((int)(0.7f * (float)w), 28, (int)(0.3f * (float)w), h - 32);
    loadButton.setBounds (browser->getX(), browser->getY() - 24, 20, 20);
    loadButton.setAlwaysOnTop (true);
    browser->setVisible (browsing);
    loadButton.setVisible (browsing);

    // Read again at each layout, so a change of showDebug takes effect at the next resized().
    const bool debug = shared->isDeveloperAccount() && shared->showDebug;
    imageButton.setBounds (w / 2 - 140, h - 34, 30, 30);
    imageButton.setVisible (debug);
    if (debug)
        imageButton.toFront (false);
    if (transferCurve != nullptr)
    {
        transferCurve->setBounds (100, h - 100, 100, 100);
        transferCurve->setVisible (debug);
    }
    if (equaliserPanel != nullptr)
    {
        equaliserPanel->setBounds (300, 50, 300, 300);
        equaliserPanel->setVisible (debug);
    }

    alert.setBounds (0, 0, w, h);
    outputMeter.setBounds (paramPanel.getRight() + 4, 2 * h / 3, 25, h / 3 - 4);
    outputMeter.setVisible (controls);
    // Raised above the alert, which spans the whole panel, so the meter and its volume knob stay
    // within reach during a warning.
    outputMeter.toFront (false);
}

void EchoThiefUI::paint (juce::Graphics& g)
{
    g.setColour (findColour (StyleSheet::panelColourId, true).withAlpha (0.5f));
    g.fillRect (0, 0, 70, getHeight());
}

void EchoThiefUI::paintOverChildren (juce::Graphics& g)
{
    const auto current = processor->convolution.getCurrentFile();
    // A file name without a file on disk means the impulse response is missing. An empty name
    // means that none is chosen, and no message is drawn.
    if (current.getFileName().isNotEmpty() && !current.existsAsFile())
    {
        // This runs during painting, but setArtworkSource() returns early once the source is
        // empty, so repeated paints do not keep resetting the picture.
        setArtworkSource ({});
        const juce::Rectangle<int> box (getWidth() / 2 - 200, getHeight() / 2 - 20, 400, 40);
        g.setColour (findColour (StyleSheet::panelColourId, true).withAlpha (0.7f));
        g.fillRect (box);
        g.setColour (juce::Colour (0xffff8c00));
        g.setFont (fontWithKerning (22.0f, 0.0f));
        g.drawText ("-= Not Loaded =-", box, juce::Justification::centred);
    }

    if (!processor->feedbackDetected.load())
    {
        // The effect is changed only when it differs from the current one, because a change asks
        // for a repaint and this code is itself painting.
        if (outputMeter.getComponentEffect() != nullptr)
            outputMeter.setComponentEffect (nullptr);
        return;
    }
    glow.setGlowProperties (3.0f, juce::Colour (0xffffa500));
    if (outputMeter.getComponentEffect() != &glow)
        outputMeter.setComponentEffect (&glow);
    // The warning text stands beside the meter, so the meter is shown even with the controls
    // switched off. Once the flag is clear, the next resized() makes it follow the toggle again.
    if (!outputMeter.isVisible())
        outputMeter.setVisible (true);
    g.setColour (juce::Colour (0xffffa500));
    g.setFont (fontWithKerning (14.0f, 0.0f));
    g.drawText ("Volume lowered", outputMeter.getRight() + 4, outputMeter.getBottom() - 20, 100, 20,
                juce::Justification::centredLeft);
}

void EchoThiefUI::buttonClicked (juce::Button* b)
{
    // The file dialogs answer later, possibly after the panel has been closed; the safe pointer is
    // null by then and the answer is dropped.
    juce::Component::SafePointer<EchoThiefUI> safe (this);
    if (b == &loadButton)
    {
        // Held as a member because launchAsync() returns at once and the chooser has to live until
        // its callback has run.
        chooser = std::make_unique<juce::FileChooser> ("Load Impulse Response", juce::File(), "*.wav;*.aif;*.aiff;*.mp3", true);
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::canSelectDirectories,
                              [safe] (const juce::FileChooser& fc)
                              {
                                  if (safe != nullptr)
                                      safe->loadImpulseResponse (fc.getResult());
                              });
    }
    else if (b == &imageButton)
    {
        chooser = std::make_unique<juce::FileChooser> ("Load Impulse Response", juce::File(), "*.png;*.jpeg;*.jpg", true);
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [safe] (const juce::FileChooser& fc)
                              {
                                  if (safe != nullptr)
                                      safe->loadArtworkImage (fc.getResult());
                              });
    }
    else if (b == &controlsToggle || b == &browserToggle)
        resized();
}

void EchoThiefUI::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &api)
        applyClipInfoReplies();
    else
        updateArtwork();
}

void EchoThiefUI::setArtworkSource (const juce::String& source)
{
    // An unchanged source is not loaded again.
    if (source == artworkSource)
        return;
    artworkSource = source;
    artwork.setImageSource (source);
}

void EchoThiefUI::setArtworkFile (const juce::File& file)
{
    // The path is recorded so that a later setArtworkSource() with an empty source sees a
    // difference and really clears the picture.
    artworkSource = file.getFullPathName();
    artwork.setImage (file);
}

void EchoThiefUI::updateArtwork()
{
    // Leaves requestedAssetId alone, so a change message that arrives once painting is possible
    // still makes the request.
    if (!isReadyToPaint())
        return;
    const int id = processor->getAssetId();
    if (id == -1)
    {
        // Forgetting the id makes a return to the same preset ask again: 12, -1, 12 sends two
        // requests, while 12, 12 sends one.
        requestedAssetId = -1;
        setArtworkSource ({});
        return;
    }
    if (id == requestedAssetId)
        return;
    requestedAssetId = id;
    // Until the service answers, the media folder's picture of the preset (or none) is shown.
    showArtworkFor ({});
    api.getClipInfo (id, false, false);
    // A matching reply may already be in the list, in which case there is no need to wait for a
    // change message.
    applyClipInfoReplies();
}

void EchoThiefUI::applyClipInfoReplies()
{
    // The id is read afresh rather than taken from the request, so a late reply about a preset
    // that has since been replaced does not match and its picture is not shown.
    const int id = processor->getAssetId();
    if (id == -1)
        return;
    auto replies = api.getResponses();
    for (int i = replies.size(); --i >= 0;)
    {
        const auto reply = replies[i];
        // A reply without an id counts as -1, which cannot match because that id has already
        // returned above.
        if (!isClipInfoReply (reply) || (int)reply.tree.getProperty ("id", -1) != id)
            continue;
        api.removeResponse (reply);
        showArtworkFor (reply.tree);
        return;
    }
}

// Gives the last part of the link if it can serve unchanged as an image's file name, otherwise an
// empty string. A link ending in "/hall.jpg" gives "hall.jpg"; one ending in "/hall.jpg?size=2"
// gives nothing, because createLegalFileName() would drop the question mark.
juce::String EchoThiefUI::thumbnailFileName (const juce::String& link)
{
    const auto name = link.fromLastOccurrenceOf ("/", false, false);
    if (name.isEmpty() || name == "." || name == ".." || name.containsAnyOf ("/\\")
        || juce::File::createLegalFileName (name) != name)
        return {};
    // Control characters are refused here, in addition to the legal-name comparison above.
    for (auto p = name.getCharPointer(); !p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return {};
    // Only the copy being tested is lowered: "Hall.JPG" is looked up as ".jpg" but returned with
    // its own case.
    const auto extension = name.fromLastOccurrenceOf (".", true, false).toLowerCase();
    return imageFileExtensions.contains (extension) ? name : juce::String();
}

juce::File EchoThiefUI::mediaArtworkFor (const juce::String& presetName)
{
    // Spaces are dropped before the lookup, so the preset "Large Hall" is sought as
    // "LargeHall.png", then with the other extensions in turn; the first existing file wins.
    const auto name = juce::File::createLegalFileName (presetName.removeCharacters (" "));
    if (name.isEmpty() || name == "." || name == "..")
        return {};
    const auto folder = mediaFolder();
    for (auto* extension : { ".png", ".jpeg", ".jpg", ".JPG" })
    {
        const auto candidate = folder.getChildFile (name + extension);
        if (candidate.isAChildOf (folder) && candidate.existsAsFile())
            return candidate;
    }
    return {};
}

// Tries the sources in order: a file of the thumbnail's name in the downloads folder, the link
// itself, the media folder's picture, and last an empty picture. An invalid tree, as
// updateArtwork() passes, goes straight to the media folder.
void EchoThiefUI::showArtworkFor (const juce::ValueTree& clipInfo)
{
    if (clipInfo.isValid() && clipInfo.hasProperty ("thumb_link"))
    {
        const auto link = clipInfo.getProperty ("thumb_link").toString();
        const auto name = thumbnailFileName (link);
        // Only a web address is fetched: a reply naming a local path (or any other scheme) gets the fall-back.
        if (name.isNotEmpty() && isFetchableWebAddress (link))
        {
            const auto local = userDownloadsFolder().getChildFile (name);
            if (local.isAChildOf (userDownloadsFolder()) && local.existsAsFile())
            {
                setArtworkFile (local);
                // Published whole: the processor's other threads read the metadata meanwhile.
                processor->changePresetMetadata ([name = local.getFileName()] (juce::ValueTree& edited)
                                                 { edited.setProperty ("thumb_fileName", name, nullptr); });
            }
            else
                setArtworkSource (link);
            return;
        }
    }
    const auto picture = mediaArtworkFor (processor->getMetaTree().getProperty ("preset_name").toString());
    if (picture.existsAsFile())
        setArtworkFile (picture);
    else
        setArtworkSource ({});
}

void EchoThiefUI::loadImpulseResponse (const juce::File& file)
{
    // A cancelled dialog returns a default File, and this dialog also lets a folder be chosen;
    // both end here without a message.
    if (file == juce::File() || file.isDirectory() || !extensionHasAny (file, { "wav", "aif", "mp3", "aiff" }))
        return;
    // After a failed load this method leaves the picture and the preset's metadata as they were.
    if (!processor->loadImpulseResponseFile (file))
    {
        showDisplayMessage ("Load Failed: " + file.getFileName());
        return;
    }
    setArtworkSource ({});
    processor->clearPreset();
    processor->changePresetMetadata ([this, name = file.getFileNameWithoutExtension()] (juce::ValueTree& meta)
    {
        meta.setProperty ("product_name", processor->getName(), nullptr);
        meta.setProperty ("product_version", processor->getVersion(), nullptr);
        meta.setProperty ("name", name, nullptr);
        meta.setProperty ("preset_name", name, nullptr);
        // Without an id the new preset is no longer tied to the service's earlier clip, so
        // loadArtworkImage() will not send a picture to that clip.
        meta.removeProperty ("id", nullptr);
    });

    if (shared->isDeveloperAccount())
    {
        // Exactly the file the save wrote is sent, and nothing when none was written.
        const auto saved = processor->savePreset();
        // Copies of a ValueTree object share their data, so createCopy() is needed to keep later
        // metadata edits out of the tree handed to the upload.
        if (saved.existsAsFile())
            processor->getApi().uploadPreset (processor->getMetaTree().createCopy(), saved, false);
    }
}

void EchoThiefUI::loadArtworkImage (const juce::File& file)
{
    if (file == juce::File() || !extensionHasAny (file, { "png", "jpg", "jpeg" }))
        return;
    // The picture is shown in any case; it is sent to the service only when the preset has an id
    // there.
    setArtworkSource (file.getFullPathName());
    if (processor->getMetaTree().hasProperty ("id") && processor->getAssetId() != -1)
        api.setClipThumbnail (processor->getAssetId(), file, true);
}
