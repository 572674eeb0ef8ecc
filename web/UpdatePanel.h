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
    int getNumRows() const noexcept { return availableVersions.getNumChildren(); }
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
    API_Adaptor adaptor;
    juce::OwnedArray<ProductLink> productLinks;
    juce::OwnedArray<juce::TextButton> actionButtons;
    juce::uint32 lastCheckMs = 0;
    int retries = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdatePanel)
};
