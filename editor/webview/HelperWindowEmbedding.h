#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

namespace webview
{
// The helper's window, embedded with XEmbed into the component the page fills. That window
// belongs to the helper process and vanishes with it at any moment: the embedding lives
// inside the X error trap that the web engine holds, and what it leaves to the message
// queue after its end runs inside a trap of its own.
class HelperWindowEmbedding
{
public:
    HelperWindowEmbedding (unsigned long windowId, juce::Component& owner, juce::Rectangle<int> bounds);

    // Hands the window back to the root window and leaves the owner, and waits until the
    // server has done so. Called while the helper still runs, the window survives for the
    // helper to close; called after the helper died, the requests on the vanished window
    // fail inside the trap.
    ~HelperWindowEmbedding();

    void setBounds (juce::Rectangle<int> bounds);

private:
    class Embedder;

    juce::Component& owner;
    std::unique_ptr<Embedder> embedder;

    JUCE_DECLARE_NON_COPYABLE (HelperWindowEmbedding)
};
} // namespace webview
