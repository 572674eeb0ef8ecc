/*
 * Shows a user's picture and lets the signed-in user replace it. setUserId requests the user's
 * record; the reply reaches changeListenerCallback, which loads the picture from disk or starts a
 * download, whose result comes back through the same callback. A click goes through openChooser to
 * setImageFile, which crops, scales and saves the picture before it is shown and uploaded. Both
 * ways decode with decodeChecked, so they accept the same files.
 */
#include "web/UserImageBox.h"

#include "framework/CommonConstants.h"
#include "framework/MySharedData.h"
#include "web/PictureFileCheck.h"

#include <mutex>

namespace
{
// Guards chooserSeam(): take this lock before reading or replacing the function. As a local static
// it is created on first use, whatever the order in which other statics start.
std::mutex& chooserSeamLock()
{
    static std::mutex lock;
    return lock;
}

std::function<void (const juce::String&, const juce::String&)>& chooserSeam()
{
    static std::function<void (const juce::String&, const juce::String&)> launch;
    return launch;
}

bool hasPictureExtension (const juce::File& file)
{
    // Case is ignored, so ".JPG" passes like ".jpg".
    return imageFileExtensions.contains (file.getFileExtension(), true);
}

// Decodes a picture that passed the file check; invalid when it does not decode.
juce::Image decodeChecked (const juce::File& file)
{
    if (! hasPictureExtension (file) || ! PictureFileCheck::isAcceptable (file))
        return {};
    // The decoder is chosen by the file's extension, not by its content.
    auto* format = juce::ImageFileFormat::findImageFormatForFileExtension (file);
    if (format == nullptr)
        return {};
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};
    auto decoded = format->decodeImage (in);
    // The limit is applied to the size that was really decoded.
    return decoded.isValid() && decoded.getWidth() <= PictureFileCheck::maxSide
                   && decoded.getHeight() <= PictureFileCheck::maxSide
               ? decoded
               : juce::Image();
}
} // namespace

UserImageBox::UserImageBox (int) : sharedData (MySharedData::getInstance())
{
    // A blank picture to start with, so setUserId has something to paint grey before the first one
    // arrives.
    image = juce::Image (juce::Image::RGB, 200, 200, true, juce::NativeImageType());
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    adaptor.addChangeListener (this);
    if (sharedData != nullptr)
    {
        // Held as a member because a listener is registered with this one ValueTree object; on a
        // temporary it would be lost at once.
        userData = sharedData->getUserData();
        userData.addListener (this);
        setUserId (sharedData->getUserId());
    }
}

UserImageBox::~UserImageBox()
{
    // An open chooser goes first, while the rest of the box still exists.
    chooser.reset();
    userData.removeListener (this);
    adaptor.removeChangeListener (this);
}

juce::File UserImageBox::getImageFile()
{
    return settingsFolder().getChildFile ("Profile Image.jpeg");
}

void UserImageBox::setChooserLaunchForTesting (std::function<void (const juce::String&, const juce::String&)> launch)
{
    const std::lock_guard<std::mutex> lock (chooserSeamLock());
    chooserSeam() = std::move (launch);
}

void UserImageBox::setUserId (int id)
{
    // Setting the same user again neither clears the picture nor sends another request.
    if (id == shownUserId)
        return;
    shownUserId = id;
    askedPictures.clear();
    // Grey straight away, so the previous user's picture is not shown under the new id while the
    // record is fetched.
    if (image.isValid())
        image.clear (image.getBounds(), juce::Colour (0xff555555));
    adaptor.getUserInfo (id, false);
    repaint();
}

bool UserImageBox::loadImageFrom (const juce::File& file)
{
    // Decoded into a local first, so a file that fails leaves the shown picture alone.
    auto decoded = decodeChecked (file);
    if (! decoded.isValid())
        return false;
    image = decoded;
    repaint();
    return true;
}

void UserImageBox::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // A copy of the list, so removing replies from the adaptor does not shift the indices of this
    // loop.
    auto replies = adaptor.getResponses();
    for (int i = replies.size(); --i >= 0;)
    {
        const auto reply = replies.getReference (i);
        if (reply.url.toString (false).endsWith ("registration/get_user_info/"))
        {
            // Taken once: every later change message (a download that failed, say) would ask again.
            adaptor.removeResponse (reply);
            const auto source = reply.tree.getProperty ("profile_image").toString();
            if (source.isEmpty())
                continue;
            // A picture already on disk is shown without a download.
            const auto cached = adaptor.getLocalFileForURL (juce::URL (source), false);
            if (cached != juce::File() && cached.existsAsFile())
                loadImageFrom (cached);
            else if (juce::URL::isProbablyAWebsiteURL (source) && ! askedPictures.contains (source))
            {
                // A picture address is fetched once per user shown, whether or not it answers.
                askedPictures.add (source);
                adaptor.downloadMedia (source);
            }
        }
        else if (reply.url.toString (false).startsWith ("file"))
        {
            // Here the body holds the path of a picture file, not its data. The reply is removed
            // even when the picture does not decode, so later messages do not try it again.
            const juce::File file (reply.body);
            if (juce::File::isAbsolutePath (reply.body) && hasPictureExtension (file))
            {
                loadImageFrom (file);
                adaptor.removeResponse (reply);
            }
        }
    }
    repaint();
}

void UserImageBox::mouseDown (const juce::MouseEvent&)
{
    if (sharedData == nullptr)
        return;
    // A record without "userId" counts as 0, which does not match the -1 of a box that shows
    // nobody.
    const int owner = (int) sharedData->getUserData().getProperty ("userId", 0);
    if (owner == shownUserId)
        openChooser();
}

void UserImageBox::openChooser()
{
    const juce::String title ("Set Profile Image"), pattern ("*.jpg, *.jpeg, *.png");
    {
        const std::lock_guard<std::mutex> lock (chooserSeamLock());
        if (chooserSeam() != nullptr)
        {
            // Called with the lock held, so the launch must not call setChooserLaunchForTesting:
            // the mutex is not recursive.
            chooserSeam() (title, pattern);
            return;
        }
    }

    // Kept in a member because launchAsync returns at once and the chooser must live until the
    // user is done.
    chooser = std::make_unique<juce::FileChooser> (title, juce::File(), pattern, true);
    const auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                       | juce::FileBrowserComponent::canSelectDirectories;
    chooser->launchAsync (flags,
                          [safe = juce::Component::SafePointer<UserImageBox> (this)] (const juce::FileChooser& done)
                          {
                              // The box may have been deleted while the dialog was open; the safe
                              // pointer is then null. A cancelled dialog gives an empty file,
                              // which setImageFile ignores.
                              if (auto* self = safe.getComponent())
                                  self->setImageFile (done.getResult());
                          });
}

void UserImageBox::setImageFile (const juce::File& file)
{
    if (file == juce::File())
        return;
    const auto decoded = decodeChecked (file);
    if (! decoded.isValid())
        return;

    // The largest centred square: 300 x 200 gives side 200 starting at x 50, y 0. Cropping before
    // scaling keeps the proportions.
    const int side = juce::jmin (decoded.getWidth(), decoded.getHeight());
    const auto square = decoded.getClippedImage ({ (decoded.getWidth() - side) / 2, (decoded.getHeight() - side) / 2,
                                                  side, side });
    const auto scaled = square.rescaled (pictureSide, pictureSide, juce::Graphics::mediumResamplingQuality);

    // Written beside the old picture first, then moved over it: a failed write keeps the old one.
    const auto target = getImageFile();
    if (! target.getParentDirectory().createDirectory())
        return;
    // In the same folder as the target, so the final step is a move and not a copy between disks.
    const auto temporary = target.getSiblingFile (".Profile Image.writing.jpeg");
    // FileOutputStream appends to an existing file, so a leftover from an interrupted write must
    // go first.
    temporary.deleteFile();
    {
        // The enclosing block closes the stream before the file is moved.
        juce::FileOutputStream out (temporary, 16384);
        juce::JPEGImageFormat jpeg;
        if (! out.openedOk() || ! jpeg.writeImageToStream (scaled, out))
        {
            out.flush();
            temporary.deleteFile();
            return;
        }
        out.flush();
        // A small JPEG can fit entirely in the 16384-byte buffer, so a full disk may show only
        // after the flush.
        if (out.getStatus().failed())
        {
            temporary.deleteFile();
            return;
        }
    }
    if (! temporary.replaceFileIn (target))
    {
        temporary.deleteFile();
        return;
    }

    // Reached only when the new file is in place, so the shown, saved and uploaded pictures agree.
    image = scaled;
    repaint();
    adaptor.uploadProfileImage (target);
}

void UserImageBox::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll (juce::Colours::black.withAlpha (0.7f));
    if (shownUserId != -1 && image.isValid())
    {
        g.drawImageWithin (image, 0, 0, w, h, juce::RectanglePlacement::centred);
    }
    else
    {
        g.setColour (juce::Colours::white.withAlpha (0.6f));
        g.setFont (juce::Font (13.0f));
        g.drawText ("add image", getLocalBounds(), juce::Justification::centred, true);
    }

    // Too small for a border that leaves any picture visible.
    if (w < 8 || h < 8)
        return;
    auto ca = findColour (10020).withMultipliedBrightness (0.5f);
    auto cb = findColour (10001).withRotatedHue ((float) w / 15000.0f);
    if (isMouseOverOrDragging (true))
    {
        ca = ca.withMultipliedBrightness (1.2f);
        cb = cb.withMultipliedBrightness (1.25f);
    }
    // Hover and focus add up: with both, the lower colour is brightened by 1.25 x 1.5 = 1.875.
    if (hasKeyboardFocus (true))
    {
        cb = cb.withMultipliedBrightness (1.5f);
        ca = ca.withMultipliedBrightness (1.4f);
    }
    g.setGradientFill (juce::ColourGradient (ca, 0.0f, 0.0f, cb, 0.0f, (float) h, false));
    g.drawRect (getLocalBounds(), 2);
}
