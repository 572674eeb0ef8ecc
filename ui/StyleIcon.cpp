/*
 * Gives an icon its stroked outline from a process-wide store, so equal outlines with equal
 * strokes are stroked once while the entry lasts. setOutline writes the stroke into the path that
 * the base class draws, then updates the bounds and repaints. Copies take over the finished stroke
 * without consulting the store.
 */
#include "ui/StyleIcon.h"

#include <mutex>
#include <string>
#include <unordered_map>

namespace
{
// Strokes already made, as the bytes Path writes (plain bytes, so nothing of JUCE outlives its leak checks at
// exit). Outlines with random points (the noise and links icons) never come again: the store is emptied when
// it grows past what the fixed icons need.
class StrokeStore
{
public:
    static StrokeStore& get()
    {
        static StrokeStore store;
        return store;
    }

    // The lock is released while stroking, so a slow outline does not hold up other threads. Two
    // threads may then stroke the same outline; the second emplace finds the key taken and changes
    // nothing.
    void strokeInto (juce::Path& stroke, const juce::Path& outline, const juce::PathStrokeType& type)
    {
        const auto key = keyOf (outline, type);
        {
            const std::lock_guard<std::mutex> scope (lock);
            if (const auto found = strokes.find (key); found != strokes.end())
            {
                stroke.clear();
                stroke.loadPathFromData (found->second.data(), found->second.size());
                return;
            }
        }
        stroke.clear();
        type.createStrokedPath (stroke, outline, {}, extraAccuracy);

        juce::MemoryOutputStream bytes;
        stroke.writePathToStream (bytes);
        const std::lock_guard<std::mutex> scope (lock);
        if (strokes.size() >= maxStrokes)
            strokes.clear();
        strokes.emplace (key, std::string (static_cast<const char*> (bytes.getData()), bytes.getDataSize()));
    }

private:
    // The key is the complete data and not a hash of it, so different outlines cannot be mistaken
    // for each other.
    static std::string keyOf (const juce::Path& outline, const juce::PathStrokeType& type)
    {
        juce::MemoryOutputStream bytes;
        bytes.writeFloat (type.getStrokeThickness());
        bytes.writeByte ((char) type.getJointStyle());
        bytes.writeByte ((char) type.getEndStyle());
        outline.writePathToStream (bytes);
        return { static_cast<const char*> (bytes.getData()), bytes.getDataSize() };
    }

    // What DrawableShape strokes with.
    static constexpr float extraAccuracy = 4.0f;
    static constexpr size_t maxStrokes = 512;

    std::mutex lock;
    std::unordered_map<std::string, std::string> strokes;
};
} // namespace

// Assigns the paths directly, since the setters would stroke again. The bounds come last because
// they are worked out from the copied paths and stroke.
StyleIcon::StyleIcon (const StyleIcon& other)
{
    setName (other.getName());
    setComponentID (other.getComponentID());
    setTransform (other.getTransform());
    setFill (other.getFill());
    setStrokeFill (other.getStrokeFill());
    strokeType = other.strokeType;
    dashLengths = other.dashLengths;
    path = other.path;
    strokePath = other.strokePath;
    setBoundsToEnclose (getDrawableBounds());
}

void StyleIcon::setOutline (const juce::Path& outline, const juce::PathStrokeType& type)
{
    // The store's key knows nothing of dashes, so a dashed icon goes through the base class's
    // setters.
    if (! dashLengths.isEmpty())
    {
        setStrokeType (type);
        setPath (outline);
        return;
    }
    if (outline == path && type == strokeType)
        return;
    strokeType = type;
    path = outline;
    StrokeStore::get().strokeInto (strokePath, outline, type);
    // Needs the new strokePath, so it must follow the store call.
    setBoundsToEnclose (getDrawableBounds());
    repaint();
}

std::unique_ptr<juce::Drawable> StyleIcon::createCopy() const
{
    return std::make_unique<StyleIcon> (*this);
}
