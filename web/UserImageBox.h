#pragma once

#include "web/API_Adaptor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class MySharedData;

// The picture of one user of the web service. It fetches the picture that the user's record names; for the
// signed-in user a click lets the user choose a new picture, which is cropped to a square, scaled to 80 x 80,
// saved as "Profile Image.jpeg" in the settings folder and uploaded.
class UserImageBox : public juce::Component, public juce::ChangeListener, public juce::ValueTree::Listener
{
public:
    static constexpr int pictureSide = 80;

    // The argument is not used: the box starts with the signed-in user.
    explicit UserImageBox (int unused = 0);
    ~UserImageBox() override;

    // Shows another user: the picture is cleared to grey and the user's record requested (none for ids <= 0).
    void setUserId (int id);
    int getShownUserId() const noexcept { return shownUserId; }

    // Takes a picture file the user chose. Files that are empty, not a JPEG or PNG, over 32 MB, undecodable or
    // declaring more than 4096 pixels a side change nothing.
    void setImageFile (const juce::File& file);

    // Loads the shown picture from a file that passes the same check; false (and the picture kept) otherwise.
    bool loadImageFrom (const juce::File& file);

    static juce::File getImageFile();

    const juce::Image& getImage() const noexcept { return image; }
    API_Adaptor& getWebClient() noexcept { return adaptor; }

    // Replaces the launch of the native picture chooser, for tests: it receives the title and the pattern.
    static void setChooserLaunchForTesting (std::function<void (const juce::String&, const juce::String&)> launch);

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void focusGained (FocusChangeType) override { repaint(); }
    void focusLost (FocusChangeType) override { repaint(); }
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

private:
    void openChooser();

    API_Adaptor adaptor;
    std::shared_ptr<MySharedData> sharedData;
    juce::ValueTree userData;
    juce::Image image;
    int shownUserId = -1;
    juce::StringArray askedPictures; // picture addresses asked for since the shown user was set
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserImageBox)
};
