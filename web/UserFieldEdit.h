#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class API_Adaptor;
class MySharedData;

// A field of the signed-in user's own record left after editing: the editor's text goes into the user data (name
// "user_name", headline "userHeadline", web site "userURL", chosen by the editor's name "userName", "userHeadline"
// or "userURL"), the user data is saved, and a "userInfo" tree with the one field ("name", "headline" or "url") is
// sent to the service, blocking. Other editors change nothing; returns whether the editor was one of the three.
bool applyUserFieldEdit (MySharedData& shared, API_Adaptor& adaptor, const juce::TextEditor& editor);
