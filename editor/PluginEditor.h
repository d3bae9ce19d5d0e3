#pragma once

#include "editor/webview/WebBrowserComponent.h"
#include "processor/PluginProcessor.h"

#include <array>
#include <atomic>
#include <memory>
#include <optional>

// The plug-in window: one web view showing the embedded page, the bridge that carries
// parameter, preset, A/B, scale and meter state into the page at 30 Hz, and the native
// functions the page calls.
class SorvexEditor final : public juce::AudioProcessorEditor,
                           public juce::AudioProcessorValueTreeState::Listener,
                           public juce::ValueTree::Listener,
                           public juce::Timer
{
public:
    static constexpr int kUIWidth = 718;
    static constexpr int kUIHeight = 596;
    static constexpr int kNumParams = 9;

    explicit SorvexEditor (SorvexProcessor&);
    ~SorvexEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree&) override;

    void timerCallback() override;

    float getStoredUIScale() const;
    void setUIScale (float scale);

    std::optional<webview::WebBrowserComponent::Resource> getResource (const juce::String& url) const;

    // The debugging sweep of Tone, run on a high-resolution timer thread.
    class Stress final : public juce::HighResolutionTimer
    {
    public:
        explicit Stress (juce::RangedAudioParameter* parameterToSweep);
        ~Stress() override;

        void hiResTimerCallback() override;

    private:
        juce::RangedAudioParameter* parameter; // not owned: the store's "tone"
        float phase = 0.0f;                    // radians, never wrapped

        JUCE_DECLARE_NON_COPYABLE (Stress)
    };

private:
    using NativeFunction = webview::WebBrowserComponent::NativeFunction;

    static webview::WebBrowserComponent::Options makeWebViewOptions (SorvexEditor&);
    template <typename Body>
    static NativeFunction bridgeFunction (Body body);

    // Native functions
    void setParamNative (const juce::Array<juce::var>& args);
    void gestureNative (const juce::Array<juce::var>& args, bool begin);
    void pageReadyNative();
    void loadPresetNative (const juce::Array<juce::var>& args);
    void savePresetNative (const juce::Array<juce::var>& args);
    void deletePresetNative (const juce::Array<juce::var>& args);
    void stepPresetNative (const juce::Array<juce::var>& args);
    void toggleABNative();
    void setSizeNative (const juce::Array<juce::var>& args);

    void setGesture (const juce::String& parameterID, bool begin);
    void pushAllParamsToUI();
    void pushUIScaleToUI();
    void pushABToUI();
    void pushPresetStateToUI (bool saved);
    void sendDebugSwitchesToPage();
    void printBackdropStats();

    void flushToUI (bool force);
    juce::String meterScript();
    juce::String paramScript (int index) const;
    juce::String presetScript (bool saved) const;

    void sizeForScale (float scale);
    void registerScale();

    void addListeners();
    void removeListeners();

    SorvexProcessor& processorRef;
    webview::WebBrowserComponent webView;      // fills the editor
    bool sizeReady = false;                    // set just before the first sizing
    std::array<std::atomic<float>, kNumParams> paramValues {}; // plain values, indexed like kParamIDs
    std::array<std::atomic<bool>, kNumParams> paramDirty {};   // push flags, indexed like kParamIDs
    std::atomic<bool> presetStateDirty { false };
    std::atomic<bool> presetSavedPending { false }; // the next preset push reports a save
    std::atomic<bool> abDirty { false };
    std::atomic<bool> uiScaleDirty { false };
    bool scriptInFlight = false;               // a sent script is not yet answered
    int skippedTicks = 0;                      // ticks skipped while waiting for the answer
    float lastHit = -1.0f, lastGate = -1.0f, lastMeterIn = -1.0f, lastMeterOut = -1.0f; // last sent
    float currentScale = -1.0f;                // last registered scale; -1 = none yet
    int scaleSaveCountdown = 0;                // ticks until the settings file is written; 0 = none pending
    std::unique_ptr<Stress> stressTimer;       // only with SORVEX_STRESS
    bool printStats = false;                   // SORVEX_SPACE_STATS: the backdrop's rate on stdout
    int statsTicks = 0;                        // ticks since the editor opened, for the stats line

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SorvexEditor)
};
