#pragma once

#include "support/MessagePump.h"

#include <utility>

namespace ql::test
{
// As pumpMessagesUntil, giving up after ten seconds by default (a loaded, sanitized run is slow).
template <typename Condition> bool pumpUntil (Condition&& condition, int timeoutMs = 10000)
{
    return pumpMessagesUntil (std::forward<Condition> (condition), timeoutMs);
}
} // namespace ql::test
