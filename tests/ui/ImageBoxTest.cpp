// The picture box: local files, web addresses through the download cache and the stand-in service, scaling.
#include "ControlTestSupport.h"
#include "web/WebTestFixture.h"

#include "web/ImageBox.h"

#include <filesystem>
#include <sys/stat.h>

namespace
{
// A 200 x 100 PNG, left half red and right half blue.
void writeRedBluePng (const juce::File& file)
{
    // The image is created without clearing its memory, so the two 100 x 100 halves have to cover
    // every pixel.
    juce::Image image (juce::Image::ARGB, 200, 100, false);
    image.clear ({ 0, 0, 100, 100 }, juce::Colours::red);
    image.clear ({ 100, 0, 100, 100 }, juce::Colours::blue);
    // Needed for paths such as "img/pic.png", whose folder does not exist yet.
    file.getParentDirectory().createDirectory();
    // juce::FileOutputStream appends to an existing file, so an old one has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}

class ImageBoxTest : public ql::test::WebTest
{
protected:
    void SetUp() override
    {
        WebTest::SetUp();
        // createTempFile only picks an unused name; the folder is made by the next call.
        folder = juce::File::createTempFile ("imagebox");
        folder.createDirectory();
        png = folder.getChildFile ("pic.png");
        writeRedBluePng (png);
        // The service hands out files from this folder, so the address base() + "img/pic.png"
        // leads to img/pic.png inside it.
        service.setMediaFolder (folder);
        box = std::make_unique<ImageBox>();
        box->setSize (50, 50);
    }

    void TearDown() override
    {
        // The box goes first, while its files and the service it may still be talking to exist.
        box.reset();
        folder.deleteRecursively();
        WebTest::TearDown();
    }

    bool showsPicture() const { return box->getPicture().isValid(); }

    ql::test::EditorShowing showing;
    juce::File folder, png;
    std::unique_ptr<ImageBox> box;
};
} // namespace

TEST_F (ImageBoxTest, LocalPictureIsScaledByTheShorterSidesAndTiled)
{
    box->setImageSource (png.getFullPathName());
    ASSERT_TRUE (showsPicture());
    // The shorter side of the picture is fitted to the shorter side of the box: 50 / 100 = 0.5, so
    // 200 x 100 becomes 100 x 50.
    EXPECT_EQ (box->getScaledPicture().getBounds(), juce::Rectangle<int> (0, 0, 100, 50));

    const auto image = ql::test::render (*box);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x)
        {
            const auto p = image.getPixelAt (x, y);
            // The 50 x 50 box shows only the left, red half of the scaled picture. 16 levels per
            // channel are allowed for resampling.
            ASSERT_TRUE (p.getRed() >= 239 && p.getGreen() <= 16 && p.getBlue() <= 16)
                << x << ", " << y << ": " << ql::test::hex (p);
        }

    // With no width there is nothing to scale to, so the scaled picture becomes invalid.
    box->setSize (0, 50);
    EXPECT_FALSE (box->getScaledPicture().isValid());
}

TEST_F (ImageBoxTest, WebPictureIsFetchedOnceAndShownWhenItArrives)
{
    const auto link = base() + "img/pic.png";
    writeRedBluePng (folder.getChildFile ("img/pic.png"));
    box->setImageSource (link);
    // Setting the same address again while the first download is still running must not start
    // another.
    box->setImageSource (link);
    EXPECT_FALSE (showsPicture());
    EXPECT_TRUE (ql::test::pumpUntil ([&] { return showsPicture(); }));
    // Keeps the messages running a little longer, so that a second request would have time to
    // reach the service before they are counted.
    ql::test::pumpFor (200);
    EXPECT_EQ (service.requests().size(), 1u);
    EXPECT_EQ (box->getPicture().getWidth(), 200);
    EXPECT_EQ (box->getWebClient().getResponses().size(), 0) << "the loaded reply is removed";
}

TEST_F (ImageBoxTest, CachedWebPictureShowsAtOnceWithoutARequest)
{
    const auto link = base() + "img/cached.png";
    // Puts the picture where the client looks for its local copy, so no download is needed.
    writeRedBluePng (box->getWebClient().getLocalFileForURL (juce::URL (link), false));
    box->setImageSource (link);
    // Checked without running any messages: a cached picture must be there when setImageSource
    // returns.
    EXPECT_TRUE (showsPicture());
    ql::test::pumpFor (300);
    EXPECT_TRUE (service.requests().empty());
}

TEST_F (ImageBoxTest, OtherSourcesKeepThePictureAndRequestNothing)
{
    box->setImageSource (png.getFullPathName());
    ASSERT_TRUE (showsPicture());

    const auto fifo = folder.getChildFile ("pipe.png");
    // Opening a pipe for reading normally blocks until someone writes to it, so a box that tried
    // to load this file would hang.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto huge = folder.getChildFile ("huge.png");
    huge.create();
    // Stretches the empty file to 40 MiB without writing any picture data.
    std::filesystem::resize_file (huge.getFullPathName().toStdString(), 40 * 1024 * 1024);

    for (const auto& source : { juce::String ("images/pic.png"), juce::String ("pic.png"), juce::String ("ftp://h/p.png"),
                                fifo.getFullPathName(), huge.getFullPathName() })
    {
        const auto started = juce::Time::getMillisecondCounter();
        box->setImageSource (source);
        // Setting a source must return promptly; the bound is generous enough for a slow machine.
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 2000u) << source;
        EXPECT_TRUE (showsPicture()) << source;
    }
    ql::test::pumpFor (300);
    EXPECT_TRUE (service.requests().empty());

    box->setImageSource ("");
    EXPECT_FALSE (showsPicture());
}

TEST_F (ImageBoxTest, FinishedDownloadsOfPicturesAreTakenOthersIgnored)
{
    auto& client = box->getWebClient();
    // The ending is in capitals to show that picture files are recognised whatever the case of
    // their extension.
    const auto upper = folder.getChildFile ("upper.PNG");
    ASSERT_TRUE (png.copyFileTo (upper));
    const auto text = folder.getChildFile ("notes.txt");
    ASSERT_TRUE (text.replaceWithText ("not a picture"));

    box->setImageSource (png.getFullPathName());
    box->setImageSource (""); // the box starts with a blank picture: clear it through a source change
    ASSERT_FALSE (showsPicture());
    client.storeResponse (juce::URL (text), text.getFullPathName());
    // Calls the listener directly, so the result can be checked without waiting for a change
    // message.
    box->changeListenerCallback (&client);
    EXPECT_FALSE (showsPicture());
    EXPECT_EQ (client.getResponses().size(), 1);

    client.storeResponse (juce::URL (upper), upper.getFullPathName());
    box->changeListenerCallback (&client);
    EXPECT_TRUE (showsPicture());
    // The picture's response was taken out of the list and the text file's is still there.
    ASSERT_EQ (client.getResponses().size(), 1);
    EXPECT_TRUE (client.getResponses()[0].body.endsWith ("notes.txt"));

    // change messages of another client do not count
    API_Adaptor other;
    box->setImageSource (png.getFullPathName());
    box->setImageSource ("");
    // This response would be accepted from the box's own client; only the sender differs.
    other.storeResponse (juce::URL (upper), upper.getFullPathName());
    box->changeListenerCallback (&other);
    EXPECT_FALSE (showsPicture());
}

TEST (ImageBoxSources, OnlyHttpAndHttpsAreWebSources)
{
    EXPECT_TRUE (ImageBox::isWebSource ("http://h/p.png"));
    EXPECT_TRUE (ImageBox::isWebSource ("https://h/p.png"));
    EXPECT_FALSE (ImageBox::isWebSource ("ftp://h/p.png"));
    EXPECT_FALSE (ImageBox::isWebSource ("pic.png"));
}
