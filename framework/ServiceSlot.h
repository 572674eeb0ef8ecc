#pragma once

#include <atomic>

// The one installed implementation of a service the processor base declares and a higher room provides: the
// program installs it once at start-up (app/ProcessServices.h) and never removes it. Any thread.
template <typename Service>
class ServiceSlot
{
public:
    // The installed implementation, or null.
    static Service* get() noexcept { return slot().load (std::memory_order_acquire); }
    static void install (Service* service) noexcept { slot().store (service, std::memory_order_release); }

private:
    static std::atomic<Service*>& slot() noexcept
    {
        static std::atomic<Service*> installed{nullptr};
        return installed;
    }
};
