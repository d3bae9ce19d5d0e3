#if defined(__linux__)

#include "HelperWindowEmbedding.h"

#include "XErrorTrap.h"

namespace webview
{
namespace
{
const juce::Colour kBackground (0xff101010);
} // namespace

// JUCE's XEmbedComponent, painted in the page's colour until the helper draws.
class HelperWindowEmbedding::Embedder final : public juce::XEmbedComponent
{
public:
    explicit Embedder (unsigned long windowId) : juce::XEmbedComponent (windowId, true, false) {}

    void paint (juce::Graphics& g) override { g.fillAll (kBackground); }
};

HelperWindowEmbedding::HelperWindowEmbedding (unsigned long windowId, juce::Component& ownerIn, juce::Rectangle<int> bounds)
    : owner (ownerIn),
      embedder (std::make_unique<Embedder> (windowId))
{
    owner.addAndMakeVisible (*embedder);
    embedder->setBounds (bounds);
}

HelperWindowEmbedding::~HelperWindowEmbedding()
{
    {
        const XErrorTrap trap;
        embedder->removeClient();
        owner.removeChildComponent (embedder.get());
    }

    // XEmbedComponent posts callbacks that capture itself when its client moves; deleting
    // it after them, from the queue, keeps those callbacks off freed memory. With its
    // client gone it only destroys its own window, which has gone already where the editor's
    // window was taken off the screen first.
    juce::MessageManager::callAsync ([retired = std::shared_ptr<Embedder> (std::move (embedder))]() mutable
    {
        const XErrorTrap trap;
        retired.reset();
    });
}

void HelperWindowEmbedding::setBounds (juce::Rectangle<int> bounds)
{
    embedder->setBounds (bounds);
}
} // namespace webview

#endif
