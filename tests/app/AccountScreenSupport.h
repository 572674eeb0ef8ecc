#pragma once

#include "ui/AP_Editor.h"
#include "ui/AP_Layout.h"
#include "ui/ControlTestSupport.h"
#include "ui/SettingsWindow.h"
#include "ui/Screen.h"

namespace ql::test
{
// Chooses "My Account" in the top bar's menu of a shown editor and returns the screen that holds the "My Account"
// settings window; null when none opened.
inline Screen* openMyAccount (AP_Editor& frame)
{
    AP_Layout::handleMenuResult (juce::Component::SafePointer<AP_Layout> (&frame.getLayout()), AP_Layout::accountItem);
    Screen* accountScreen = nullptr;
    for (auto* s : onDesktop<Screen>())
        if (auto* w = dynamic_cast<SettingsWindow*> (s->getContent()); w != nullptr && w->getTitle() == "My Account")
            accountScreen = s;
    pump (100);
    return accountScreen;
}
} // namespace ql::test
