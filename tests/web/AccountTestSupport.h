#pragma once

#include "SignInTestSupport.h"
#include "ui/ControlTestSupport.h"
#include "ui/UiTestSupport.h"

#include <juce_graphics/juce_graphics.h>

namespace ql::test
{
// A web test whose user record is the shared one of the process (the record the account views read and write),
// with an editor showing so views refresh and paint. Starts signed out; signIn fills the record.
class AccountViewTest : public WebTest
{
protected:
    void SetUp() override
    {
        WebTest::SetUp();
        shared = showing.shared;
        shared->settingsReady = true;
        user = shared->getUserData();
        API_Adaptor::setUserData (user);
        shared->logout();
        settingsFolder().createDirectory();
        settingsFolder().getChildFile ("Profile Image.jpeg").deleteFile();
    }

    void TearDown() override
    {
        shared->logout();
        settingsFolder().getChildFile ("Profile Image.jpeg").deleteFile();
        WebTest::TearDown();
    }

    void signIn (int id, const juce::String& email)
    {
        user.setProperty ("id", id, nullptr);
        user.setProperty ("email", email, nullptr);
    }

    EditorShowing showing;
    std::shared_ptr<MySharedData> shared;
    juce::ValueTree user;
};

// Waits for the requests that building the account page starts, and checks their fields.
inline void expectAccountPagesAsked (const StandInService& service, int userId)
{
    ASSERT_TRUE (pumpUntil ([&] {
        return ! service.requestsTo ("registration/get_user_info/").empty() && ! service.requestsTo ("marketing/get_news/").empty()
               && ! service.requestsTo ("updates/get_all_current_versions/").empty();
    }));
    EXPECT_EQ (service.requestsTo ("registration/get_user_info/")[0].field ("user_id"), juce::String (userId));
    EXPECT_EQ (service.requestsTo ("marketing/get_news/")[0].field ("OS"), "Windows");
    EXPECT_EQ (service.requestsTo ("updates/get_all_current_versions/")[0].field ("OS"), "Windows");
}

// Writes an image as PNG or JPEG by the file's extension.
inline bool writeImage (const juce::File& file, const juce::Image& image)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (! out.openedOk())
        return false;
    if (file.hasFileExtension ("png"))
        return juce::PNGImageFormat().writeImageToStream (image, out);
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality (0.95f);
    return jpeg.writeImageToStream (image, out);
}

inline juce::Image solidImage (int w, int h, juce::Colour colour)
{
    juce::Image image (juce::Image::RGB, w, h, false);
    image.clear (image.getBounds(), colour);
    return image;
}

// Colour channels within a tolerance (JPEG is lossy).
inline bool near (juce::Colour a, juce::Colour b, int tolerance = 40)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

// The bounds of a component relative to an ancestor.
inline juce::Rectangle<int> boundsIn (juce::Component& ancestor, juce::Component& c)
{
    return ancestor.getLocalArea (&c, c.getLocalBounds());
}
} // namespace ql::test
