#pragma once

// The e-mail address that stands for a user without an account (a reserved domain, never a real mailbox).
inline constexpr const char* placeholderUserEmail = "unregistered@quillon.invalid";
