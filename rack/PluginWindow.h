#pragma once

// The windows of hosted plug-ins. No hosted plug-in can be loaded yet, so there is never a window to close.
class PluginWindow
{
public:
    static void closeAll() {}
};
