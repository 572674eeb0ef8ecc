#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MySharedData;

// A field of the signed-in user's own record left after editing: when the editor's text differs from the record,
// it goes into the user data (name "user_name", headline "userHeadline", web site "userURL", chosen by the editor's
// name "userName", "userHeadline" or "userURL"), the user data is saved, and a "userInfo" tree with the one field
// ("name", "headline" or "url") is sent to the service off the message thread (nobody waits for it, and it goes
// even when the page that was edited closes). Returns the user-data key of a field that changed, else empty.
juce::String applyUserFieldEdit (MySharedData& shared, const juce::TextEditor& editor);
