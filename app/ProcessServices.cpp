#include "app/ProcessServices.h"

#include "app/ViewServices.h"
#include "framework/EffectsChain.h"
#include "framework/ProcessorModulation.h"
#include "framework/ProgramViews.h"
#include "framework/SharedStateServices.h"
#include "framework/WebClient.h"
#include "rack/CustomPluginScanner.h"
#include "rack/EffectsHost.h"
#include "rack/PluginListWindow.h"
#include "rack/PluginWindow.h"
#include "library/AudioPlayer.h"
#include "library/LibraryManager.h"
#include "modulation/ModulatorHost.h"
#include "ui/AP_Editor.h"
#include "ui/DisplayWindow.h"
#include "ui/StyleSheet.h"
#include "web/API_Adaptor.h"
#include "web/BrowserLauncher.h"

namespace
{
// The program's views as the processor base meets them.
class QuillonViews final : public ProgramViews
{
public:
    void installLookAndFeel() override
    {
        // The style sheet deletes itself at shut-down; JUCE only refers to it.
        if (dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()) == nullptr)
            juce::LookAndFeel::setDefaultLookAndFeel (new StyleSheet());
    }

    juce::Path getIcon (juce::LookAndFeel& lookAndFeel, Icon icon) const override
    {
        auto* styleSheet = dynamic_cast<StyleSheet*> (&lookAndFeel);
        if (styleSheet == nullptr)
            return {};
        switch (icon)
        {
            case Icon::live: return styleSheet->liveIcon.getPath();
            case Icon::power: return styleSheet->powerIcon.getPath();
            case Icon::powerOn: return styleSheet->powerOnIcon.getPath();
            case Icon::mute: return styleSheet->muteIcon.getPath();
        }
        return {};
    }

    juce::AudioProcessorEditor* createEditorFrame (ColorShiftingComponent* panel, InternalPlugin& processor) override
    {
        return new AP_Editor (panel, &processor);
    }

    void showMessageWindow (const juce::String& text) override
    {
        new DisplayWindow (text); // deletes itself when it has faded out
    }

    void closeAllPluginWindows() override { PluginWindow::closeAll(); }
};

// The higher rooms' parts of the process-wide shared state.
class QuillonSharedServices final : public SharedStateServices
{
public:
    PreviewPlayer createPreviewPlayer() override
    {
        auto player = std::make_unique<AudioPlayer>();
        auto* named = player.get();
        return { std::move (player), named };
    }

    Library createLibrary() override
    {
        auto library = std::make_unique<LibraryManager>();
        auto* named = library.get();
        return { std::move (library), named };
    }

    std::unique_ptr<juce::KnownPluginList::CustomScanner> createPluginScanner() override
    {
        return std::make_unique<CustomPluginScanner>();
    }

    void openPluginListWindow (std::shared_ptr<MySharedData> shared) override
    {
        new PluginListWindow (std::move (shared)); // the window deletes itself
    }

    bool openInBrowser (const juce::String& address) override { return ::openInBrowser (address); }
};

// The master processor's own chain: "Effects Host" with its slots.
class QuillonChainFactory final : public EffectsChain::Factory
{
public:
    std::unique_ptr<EffectsChain> createMasterChain (InternalPlugin& owner, int numSlots) override
    {
        auto host = std::make_unique<EffectsHost> (&owner);
        host->setHostName ("FXHost");
        host->displayName = "Effects Host";
        while (host->getNumSlots() < numSlots)
            host->addSlot();
        return host;
    }
};

// Every processor's modulators: the modulation room's host of the three lists.
class QuillonModulationFactory final : public ProcessorModulation::Factory
{
public:
    std::unique_ptr<ProcessorModulation> createModulation (InternalPlugin& owner) override
    {
        return std::make_unique<ModulatorHost> (owner);
    }
};

// The processors' web clients: the web room's client of the maker's service.
class QuillonWebClients final : public WebClient::Factory
{
public:
    std::unique_ptr<WebClient> createWebClient() override { return std::make_unique<API_Adaptor>(); }
    void setUserData (juce::ValueTree userRecord) override { API_Adaptor::setUserData (userRecord); }
};
} // namespace

void installProcessServices()
{
    // Never destroyed: processors, windows and the shared state may still reach them while the process ends.
    static auto* const views = new QuillonViews();
    static auto* const shared = new QuillonSharedServices();
    static auto* const chains = new QuillonChainFactory();
    static auto* const modulation = new QuillonModulationFactory();
    static auto* const webClients = new QuillonWebClients();
    ProgramViews::install (views);
    SharedStateServices::install (shared);
    EffectsChain::Factory::install (chains);
    ProcessorModulation::Factory::install (modulation);
    WebClient::Factory::install (webClients);
    registerViewServices();
}
