#pragma once

#include "ui/ColorShiftingComponent.h"
#include "web/API_Adaptor.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The "GET UPDATES" section of the account page: one row per product of the maker, with its installed and its
// available version and a button that opens the product's page. Old installer files in "Updates" are cleared
// when the panel is built.
class UpdatePanel : public ColorShiftingComponent,
                    public juce::Button::Listener,
                    public juce::ChangeListener,
                    public juce::Timer
{
public:
    static constexpr int frameIntervalMs = 66;
    static constexpr int firstRetryMs = 5000;
    static constexpr int maxRetryMs = 5 * 60 * 1000;
    static constexpr double installerMaxAgeSeconds = 3.0 * 86400.0;
    // The most products listed: a longer reply is cut there (the maker has a handful).
    static constexpr int maxRows = 100;

    // A product's name as a link to its page; the page opens through the browser launcher only.
    class ProductLink : public juce::HyperlinkButton
    {
    public:
        ProductLink();
        void setAddress (const juce::String& pageAddress);
        const juce::String& getAddress() const noexcept { return address; }
        void clicked() override;

    private:
        juce::String address;
    };

    // The tree whose children name the installed products (a child of the product key's type with "version").
    explicit UpdatePanel (juce::ValueTree installedProducts);
    ~UpdatePanel() override;

    // The "version" of the installed product of that name; 0 when it is not installed.
    float getInstalledVersion (const juce::String& productName) const;
    // The same as text ("9.10"); empty when it is not installed.
    juce::String getInstalledVersionText (const juce::String& productName) const;
    // Compares two versions part by part ("9.10" is newer than "9.9"; a missing part counts as 0, so "1.2" and
    // "1.2.0" are the same): negative, 0 or positive as a is older than, the same as or newer than b.
    static int compareVersions (const juce::String& a, const juce::String& b);
    // The product's key: its name with everything but letters, digits and "_" removed.
    static juce::String productKey (const juce::String& productName);
    // The installer file that a "download" address names inside "Updates": its last path segment, decoded, when
    // that is one plain file name; an empty file otherwise.
    static juce::File getInstallerFile (const juce::String& downloadAddress);
    // True only for a regular file (not a link, folder or device).
    static bool isRegularFile (const juce::File& file);
    // Deletes "*.pkg" and "*.exe" regular files older than three days (by modification time) below "Updates",
    // without following links.
    static void clearOldInstallers();

    // The waiting text at a millisecond count: " Checking Online " with 1 to 4 dots on each side.
    static juce::String waitingText (juce::uint32 milliseconds);

    // Shortens the waits between update checks while no versions are listed (0 restores the defaults).
    static void setRetryIntervalsForTesting (int firstMs, int maxMs);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void timerCallback() override;

    const juce::ValueTree& getAvailableVersions() const noexcept { return availableVersions; }
    // What the last check ended with when it listed nothing ("No connection to the update service ..."); empty
    // while the first check runs and once versions are listed.
    const juce::String& getProblemText() const noexcept { return problemText; }
    // The rows listed whose link and button have been made.
    int getNumRows() const noexcept { return juce::jmin (availableVersions.getNumChildren(), actionButtons.size()); }
    ProductLink* getProductLink (int row) const noexcept { return productLinks[row]; }
    juce::TextButton* getActionButton (int row) const noexcept { return actionButtons[row]; }
    API_Adaptor& getWebClient() noexcept { return adaptor; }

private:
    // Creates the links and buttons of rows seen for the first time, labels every row and grows the panel.
    void updateRows();
    void layoutRows();
    void labelRow (int row, const juce::ValueTree& record);
    float columnWidth() const noexcept { return (float) (getWidth() - 40) * 0.25f; }
    int retryIntervalMs() const;

    juce::ValueTree installedProducts, availableVersions;
    juce::String problemText;
    bool rowsPending = false;
    static constexpr double rowBatchMs = 8.0;
    API_Adaptor adaptor;
    juce::OwnedArray<ProductLink> productLinks;
    juce::OwnedArray<juce::TextButton> actionButtons;
    juce::uint32 lastCheckMs = 0;
    int retries = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdatePanel)
};
