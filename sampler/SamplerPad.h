#pragma once

#include "ui/SyncRepaintComponent.h"

#include <functional>
#include <memory>

class InternalPlugin;
class MidiParam;
class SamplePlayer;

// One square pad of a sampler: launches it while held in its upper-left area, shows its state and level, opens
// the audio browser for an empty sampler, takes dropped files, web addresses and plug-ins, offers the load and
// learn menu, and lets the clip's file be dragged out to other applications.
class SamplerPad : public SyncRepaintComponent,
                   public juce::ChangeListener,
                   public juce::DragAndDropTarget,
                   public juce::FileDragAndDropTarget
{
public:
    explicit SamplerPad (SamplePlayer* player);
    ~SamplerPad() override;

    SamplePlayer* getPlayer() const;
    // The pad's colour: the sampler's state colour, lit by the mouse, a drag and the focus.
    juce::Colour getPadColour();
    const juce::Path& getLevelRing() const noexcept { return levelRing; }
    bool isHovering() const noexcept { return hover; }
    // Rebuilds the level ring from the clip's levels around the play position.
    void buildLevelRing();

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails& details) override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // The right-button menu's ids shown to developer accounts.
    static constexpr int nameItemId = 1111, minItemId = 1112, maxItemId = 1113, unitsItemId = 1114;

protected:
    // Yes while the sampler plays, records or stacks (its ring and level move), and when its colour, icon, level,
    // download progress, focus or the pointer's place changed since the last frame.
    bool hasNewFrame() override;

    // Shows the pad's menu and hands its result on (tests record the menu instead).
    virtual void showMenu (juce::PopupMenu& menu, std::function<void (int)> onResult);
    // Starts the operating system's drag of the clip's file (on X11 a real session: tests replace it).
    virtual void startExternalDrag (const juce::StringArray& files);

private:
    bool inLaunchArea (juce::Point<int> position) const;
    void handleMenuResult (int result);

    juce::WeakReference<InternalPlugin> player;
    juce::WeakReference<MidiParam> launch;
    std::shared_ptr<MySharedData> shared;
    juce::Path levelRing;

    // The border and the icon change only with the pad's colour, icon and size, while the ring drawn between them
    // changes every frame: each is drawn into an image of its own when what it shows changes, and laid down from
    // there (only the part of the image it covers).
    struct Layer
    {
        juce::Image image;
        juce::Rectangle<int> covered;
        juce::Path path;
        juce::Colour first, second;
    };
    void paintBorder (juce::Graphics&, juce::Colour pad);
    void paintIcon (juce::Graphics&, const juce::Path& icon, juce::Colour pad);
    static bool layerNeedsDrawing (Layer&, int width, int height, const juce::Path&, juce::Colour, juce::Colour);
    static void drawLayer (juce::Graphics&, const Layer&);
    Layer border, iconLayer;

    bool hover = false, gestureOpen = false, dragStarted = false;

    // What a frame shows, reduced to what changes it.
    struct FrameInputs
    {
        juce::uint32 colour = 0;
        bool moving = false, audio = false, downloading = false, focused = false, launchLit = false;
        float progress = 0.0f, level = 0.0f;
        juce::Path icon;
        bool operator== (const FrameInputs&) const = default;
    };
    FrameInputs currentFrameInputs();
    FrameInputs shownInputs; // those of the last frame painted

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplerPad)
};
