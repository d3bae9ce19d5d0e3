/*
 * A plug-in window built around one web view whose page is served from embedded resources and
 * calls back through named native functions to change parameters, gestures, presets, A/B, size and
 * scale. Changes coming from the processor (parameter listeners, the state tree's listener) only
 * store values and set atomic dirty flags; the 30 Hz timer's flushToUI gathers every dirty item
 * plus any meters that moved into one script and sends it, waiting for the page's answer before
 * the next one unless a timeout passes. The UI scale is derived from the width, written to the
 * processor state at once and to a per-user settings file after a short delay. Environment
 * variables enable a Tone sweep, a stats line on stdout and debug flags on the page.
 */
#include "editor/PluginEditor.h"

#include "editor/ResourceProvider.h"
#include "processor/ParameterIDs.h"
#include "processor/PlainValue.h"

#include <cmath>
#include <cstdio>

namespace
{
// The editor's fixed order of the parameters: value and flag arrays, listener tests and
// the order of the page's updateParam calls.
constexpr std::array<const char*, SorvexEditor::kNumParams> kParamIDs {
    ParamID::drive, ParamID::react, ParamID::tone, ParamID::filter, ParamID::mix,
    ParamID::level, ParamID::mode,  ParamID::punish, ParamID::bypass
};

// At the 718 by 596 base, 0.75 gives 538.5 by 447, rounded to 538, and 1.5 gives 1077 by 894.
constexpr float kMinScale = 0.75f;
constexpr float kMaxScale = 1.5f;
constexpr float kScaleThreshold = 0.002f;   // smaller moves are not worth a push or a save
// registerScale restarts this countdown on every accepted change, so during a drag only the last
// scale is written.
constexpr int kScaleSaveDelayTicks = 15;    // about half a second at 30 Hz
constexpr int kTimerHz = 30;
// 44 ticks at 30 Hz is about 1.47 s.
constexpr int kMaxSkippedTicks = 44;        // an unanswered script holds the push back this long
// Meter moves below these amounts send nothing; hit and gate use the larger step, the two peaks
// the smaller.
constexpr float kHitThreshold = 0.005f;
constexpr float kPeakThreshold = 0.002f;
// Passed to juce::JSON::toString as its decimal-place count.
constexpr int kJsonDecimals = 15;
// SORVEX_STRESS sweeps Tone's normalised value around its middle, once about every 1.57 s.
constexpr float kStressPhaseStepRadians = 0.004f; // per 1 ms tick
constexpr float kStressCentre = 0.5f;
// 0.5 plus or minus 0.45, a normalised value fed straight to the parameter.
constexpr float kStressDepth = 0.45f;               // so the sweep stays within 0.05 .. 0.95
constexpr int kStatsEveryTicks = kTimerHz;  // the backdrop measures its rate once a second
// Stored under this name both in the processor state and in the per-user settings file.
const juce::Identifier kUIScaleProperty { "uiScale" };
const juce::Identifier kPresetNameProperty { "presetName" };

// 0.5 becomes 0.75 and 2.0 becomes 1.5; values in between pass unchanged.
float clampScale (float scale)
{
    return scale < kMinScale ? kMinScale : juce::jmin (kMaxScale, scale);
}

// Sizes round to the nearest pixel with halves to the even neighbour, independent of
// whatever rounding mode the host left the FPU in.
int roundHalfToEven (double value)
{
    const auto lower = std::floor (value);
    const auto fraction = value - lower;
    // 538.5 stays 538 because 538 is even; 539.5 becomes 540 because fmod gives 1 for 539.
    const bool up = fraction > 0.5 || (fraction == 0.5 && std::fmod (lower, 2.0) != 0.0);
    return static_cast<int> (up ? lower + 1.0 : lower);
}

juce::String envVar (const char* name)
{
    // Unset gives an empty string; every caller treats any non-empty value as on.
    return juce::SystemStats::getEnvironmentVariable (name, {});
}

std::unique_ptr<juce::PropertiesFile> openSettings()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Sorvex";
    options.filenameSuffix = "settings";
    options.folderName = "Quorvane";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    // commonToAllUsers false puts the file under the current user's settings location.
    return std::make_unique<juce::PropertiesFile> (options);
}

void saveGlobalUIScale (float scale)
{
    // Opens the file afresh on each save; no instance is kept between calls.
    auto settings = openSettings();
    settings->setValue (kUIScaleProperty.toString(), static_cast<double> (scale));
    settings->saveIfNeeded();
}
} // namespace

//==============================================================================
SorvexEditor::Stress::Stress (juce::RangedAudioParameter* parameterToSweep)
    : parameter (parameterToSweep)
{
}

SorvexEditor::Stress::~Stress()
{
    // Returns only once no callback is running, so the parameter is never touched afterwards.
    stopTimer();
}

void SorvexEditor::Stress::hiResTimerCallback()
{
    phase += kStressPhaseStepRadians;

    // The parameter takes the normalised 0.05 .. 0.95 value directly and notifies the host from
    // the timer thread.
    if (parameter != nullptr)
        parameter->setValueNotifyingHost (kStressCentre + kStressDepth * std::sin (phase));
}

//==============================================================================
template <typename Body>
SorvexEditor::NativeFunction SorvexEditor::bridgeFunction (Body body)
{
    // Every native function completes exactly once, after its effects. The page's promise
    // resolves to undefined: a default var would reach it as null.
    return [body] (const juce::Array<juce::var>& args,
                   webview::WebBrowserComponent::NativeFunctionCompletion completion)
    {
        auto complete = std::move (completion);
        body (args);
        complete (juce::var::undefined());
    };
}

webview::WebBrowserComponent::Options SorvexEditor::makeWebViewOptions (SorvexEditor& editor)
{
    using Args = const juce::Array<juce::var>&;
    // The lambdas keep a raw pointer to the editor; they live inside webView, which is a member of
    // that editor.
    auto* e = &editor;

    auto options = webview::WebBrowserComponent::Options{}
        .withNativeIntegrationEnabled()
        .withKeepPageLoadedWhenBrowserIsHidden()
        .withResourceProvider ([e] (const juce::String& url) { return e->getResource (url); })
        .withNativeFunction ("setParam",     bridgeFunction ([e] (Args a) { e->setParamNative (a); }))
        .withNativeFunction ("beginGesture", bridgeFunction ([e] (Args a) { e->gestureNative (a, true); }))
        .withNativeFunction ("endGesture",   bridgeFunction ([e] (Args a) { e->gestureNative (a, false); }))
        .withNativeFunction ("pageReady",    bridgeFunction ([e] (Args)   { e->pageReadyNative(); }))
        .withNativeFunction ("loadPreset",   bridgeFunction ([e] (Args a) { e->loadPresetNative (a); }))
        .withNativeFunction ("savePreset",   bridgeFunction ([e] (Args a) { e->savePresetNative (a); }))
        .withNativeFunction ("deletePreset", bridgeFunction ([e] (Args a) { e->deletePresetNative (a); }))
        .withNativeFunction ("stepPreset",   bridgeFunction ([e] (Args a) { e->stepPresetNative (a); }))
        .withNativeFunction ("toggleAB",     bridgeFunction ([e] (Args)   { e->toggleABNative(); }))
        .withNativeFunction ("setSize",      bridgeFunction ([e] (Args a) { e->setSizeNative (a); }));

   #if JUCE_WINDOWS
    using Options = webview::WebBrowserComponent::Options;
    // The WebView2 profile goes in a subfolder of the temp directory.
    const auto userData = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getChildFile ("Quorvane")
                              .getChildFile ("SorvexWebView2");
    options = options.withBackend (Options::Backend::webview2)
                     .withWinWebView2Options (Options::WinWebView2{}
                                                  .withUserDataFolder (userData)
                                                  .withBackgroundColour (juce::Colour (0xff101010)));
   #endif

    return options;
}

//==============================================================================
SorvexEditor::SorvexEditor (SorvexProcessor& p)
    : AudioProcessorEditor (p),
      processorRef (p),
      webView (makeWebViewOptions (*this))
{
    addAndMakeVisible (webView);

    const auto scale = getStoredUIScale();
    setResizable (false, false);
    // Set before the first sizing so the resized call it triggers runs registerScale; currentScale
    // starts at -1, so that first call always registers, stores the scale and arms a settings
    // write.
    sizeReady = true;
    sizeForScale (scale);

    startTimerHz (kTimerHz);

    printStats = envVar ("SORVEX_SPACE_STATS").isNotEmpty();

    if (envVar ("SORVEX_STRESS").isNotEmpty())
    {
        // The sweep holds a raw pointer to the tone parameter; the destructor resets it before
        // anything else.
        stressTimer = std::make_unique<Stress> (processorRef.apvts.getParameter (ParamID::tone));
        stressTimer->startTimer (1);
    }

    // Listeners are attached before navigating, and pageReadyNative still pushes the full state
    // once the page is up.
    addListeners();
    webView.goToURL (webview::WebBrowserComponent::getResourceProviderRoot());
}

SorvexEditor::~SorvexEditor()
{
    // The sweep and the tick go first, so neither reaches a half-destroyed editor.
    stressTimer.reset();
    stopTimer();

    // A save still counting down is written now so the last scale is not lost on close.
    if (scaleSaveCountdown > 0)
        saveGlobalUIScale (currentScale);

    removeListeners();
}

void SorvexEditor::addListeners()
{
    for (auto* id : kParamIDs)
        processorRef.apvts.addParameterListener (id, this);

    processorRef.apvts.state.addListener (this);
}

void SorvexEditor::removeListeners()
{
    // Detaches in the reverse order of addListeners.
    processorRef.apvts.state.removeListener (this);

    for (auto* id : kParamIDs)
        processorRef.apvts.removeParameterListener (id, this);
}

//==============================================================================
void SorvexEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void SorvexEditor::resized()
{
    webView.setBounds (getLocalBounds());

    // While sizeReady is false, resizing only lays out the view.
    if (sizeReady)
        registerScale();
}

void SorvexEditor::registerScale()
{
    // Only the width decides the scale: a width of 1077 gives 1.5, 900 gives about 1.2535.
    const auto widthScale = static_cast<float> (getWidth()) / static_cast<float> (kUIWidth);
    const auto scale = clampScale (widthScale);

    if (std::abs (scale - currentScale) < kScaleThreshold)
        return;

    currentScale = scale;
    // This editor also listens to the state, but valueTreePropertyChanged reacts only to the
    // preset name, so this write triggers no push of its own.
    processorRef.apvts.state.setProperty (kUIScaleProperty, static_cast<double> (scale), nullptr);
    uiScaleDirty.store (true);
    scaleSaveCountdown = kScaleSaveDelayTicks;
}

void SorvexEditor::sizeForScale (float scale)
{
    const auto s = clampScale (scale);
    // Multiplied in float, then rounded: scale 1.25 gives 897.5, which rounds up to 898 because
    // 897 is odd, and exactly 745.
    setSize (roundHalfToEven (static_cast<double> (static_cast<float> (kUIWidth) * s)),
             roundHalfToEven (static_cast<double> (static_cast<float> (kUIHeight) * s)));
}

void SorvexEditor::setUIScale (float scale)
{
    // Only resizes; the resulting resized call registers and stores the new scale.
    sizeForScale (scale);
}

float SorvexEditor::getStoredUIScale() const
{
    const auto& state = processorRef.apvts.state;
    // A scale held in the processor state wins over the per-user file, and the file's default is
    // 1.0.
    const auto value = state.hasProperty (kUIScaleProperty)
                           ? static_cast<double> (state.getProperty (kUIScaleProperty))
                           : openSettings()->getDoubleValue (kUIScaleProperty, 1.0);
    return clampScale (static_cast<float> (value));
}

void SorvexEditor::timerCallback()
{
    // Counts down only while a save is pending and writes once, on reaching zero.
    if (scaleSaveCountdown > 0 && --scaleSaveCountdown == 0)
        saveGlobalUIScale (currentScale);

    flushToUI (false);

    // statsTicks advances only when stats are on, so the line prints every 30th tick.
    if (printStats && ++statsTicks % kStatsEveryTicks == 0)
        printBackdropStats();
}

// For benchmarks: the backdrop's own frame rate and draw time, one line a second on stdout.
void SorvexEditor::printBackdropStats()
{
    // Missing page globals read as 0.
    webView.evaluateJavascript ("[window.__spaceFps || 0, window.__spaceMs || 0, window.__spaceFrames || 0]",
                                [] (webview::WebBrowserComponent::EvaluationResult result)
    {
        // The line prints only when the page returns all three numbers; stdout is flushed either
        // way.
        if (const auto* stats = result.getResult(); stats != nullptr && stats->size() == 3)
            std::printf ("backdrop fps %d ms %.2f frames %d\n", static_cast<int> ((*stats)[0]),
                         static_cast<double> ((*stats)[1]), static_cast<int> ((*stats)[2]));

        std::fflush (stdout);
    });
}

std::optional<webview::WebBrowserComponent::Resource> SorvexEditor::getResource (const juce::String& url) const
{
    return resourceForUrl (url);
}

//==============================================================================
// Native functions: each skips its effect when given too few arguments.
void SorvexEditor::setParamNative (const juce::Array<juce::var>& args)
{
    // The first argument is the parameter ID as the page gives it, the second a number converted
    // to float.
    if (args.size() >= 2)
        PlainValue::set (processorRef.apvts, args[0].toString(), static_cast<float> (static_cast<double> (args[1])));
}

void SorvexEditor::gestureNative (const juce::Array<juce::var>& args, bool begin)
{
    if (args.size() >= 1)
        setGesture (args[0].toString(), begin);
}

void SorvexEditor::pageReadyNative()
{
    // Clamped to 0 .. 4: "7" gives 4 and text that is not a number gives 0.
    if (const auto visMode = envVar ("SORVEX_VIS_MODE"); visMode.isNotEmpty())
        PlainValue::set (processorRef.apvts, ParamID::mode, static_cast<float> (juce::jlimit (0, 4, visMode.getIntValue())));

    // Everything is marked dirty and then flushed with force, so a freshly loaded page receives
    // the full state at once even while an earlier script is unanswered.
    pushAllParamsToUI();
    pushUIScaleToUI();
    pushABToUI();
    pushPresetStateToUI (false);
    flushToUI (true);
    sendDebugSwitchesToPage();
}

void SorvexEditor::sendDebugSwitchesToPage()
{
    if (envVar ("SORVEX_FPS").isNotEmpty())
        webView.evaluateJavascript ("window.__showFps = true;");

    if (const auto fxOff = envVar ("SORVEX_FX_OFF"); fxOff.isNotEmpty())
        webView.evaluateJavascript ("window.__fxOff = " + juce::String (fxOff.getIntValue()) + ";");

    if (const auto drive = envVar ("SORVEX_VIS_DRIVE"); drive.isNotEmpty())
        webView.evaluateJavascript ("window.__forceDrive = " + juce::String (drive.getIntValue()) + ";");
}

void SorvexEditor::loadPresetNative (const juce::Array<juce::var>& args)
{
    if (args.size() >= 1)
        processorRef.presetManager.loadPreset (args[0].toString());

    // The preset state is pushed even when the call was skipped or the load failed.
    pushPresetStateToUI (false);
}

void SorvexEditor::savePresetNative (const juce::Array<juce::var>& args)
{
    // Short-circuits without saving when no name is given; only a successful save reports saved to
    // the page.
    const bool saved = args.size() >= 1 && processorRef.presetManager.savePreset (args[0].toString());
    pushPresetStateToUI (saved);
}

void SorvexEditor::deletePresetNative (const juce::Array<juce::var>& args)
{
    if (args.size() >= 1)
        processorRef.presetManager.deletePreset (args[0].toString(), true);

    pushPresetStateToUI (false);
}

void SorvexEditor::stepPresetNative (const juce::Array<juce::var>& args)
{
    // Any negative number steps back by one; zero or positive steps forward by one.
    if (args.size() >= 1)
        processorRef.presetManager.stepPreset (static_cast<int> (args[0]) < 0 ? -1 : 1);

    pushPresetStateToUI (false);
}

void SorvexEditor::toggleABNative()
{
    processorRef.toggleAB();
    pushABToUI();
}

void SorvexEditor::setSizeNative (const juce::Array<juce::var>& args)
{
    if (args.size() >= 1)
        setUIScale (static_cast<float> (static_cast<double> (args[0])));
}

//==============================================================================
void SorvexEditor::setGesture (const juce::String& parameterID, bool begin)
{
    // Unknown IDs are ignored.
    if (auto* parameter = processorRef.apvts.getParameter (parameterID))
    {
        if (begin)
            parameter->beginChangeGesture();
        else
            parameter->endChangeGesture();
    }
}

void SorvexEditor::pushAllParamsToUI()
{
    for (size_t i = 0; i < kParamIDs.size(); ++i)
    {
        if (auto* raw = processorRef.apvts.getRawParameterValue (kParamIDs[i]))
        {
            // The value is stored before the flag with release order, and flushToUI reads the flag
            // with acquire, so a set flag always comes with its value.
            paramValues[i].store (raw->load(), std::memory_order_relaxed);
            paramDirty[i].store (true, std::memory_order_release);
        }
    }
}

void SorvexEditor::pushUIScaleToUI()  { uiScaleDirty.store (true); }
void SorvexEditor::pushABToUI()       { abDirty.store (true); }

void SorvexEditor::pushPresetStateToUI (bool saved)
{
    if (saved)
        presetSavedPending.store (true);

    presetStateDirty.store (true);
}

//==============================================================================
// May run on the audio thread or the sweep's thread: compares and stores, nothing more.
void SorvexEditor::parameterChanged (const juce::String& parameterID, float newValue)
{
    // A linear search over the nine IDs; IDs not in the list are ignored.
    for (size_t i = 0; i < kParamIDs.size(); ++i)
    {
        if (parameterID == kParamIDs[i])
        {
            paramValues[i].store (newValue, std::memory_order_relaxed);
            paramDirty[i].store (true, std::memory_order_release);
            return;
        }
    }
}

void SorvexEditor::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    if (property == kPresetNameProperty)
        presetStateDirty.store (true);
}

void SorvexEditor::valueTreeRedirected (juce::ValueTree&)
{
    // The whole state was replaced, so the preset name may have changed.
    presetStateDirty.store (true);
}

//==============================================================================
void SorvexEditor::flushToUI (bool force)
{
    // Skipped ticks lose nothing: dirty flags stay set until a script is built. After 44 skipped
    // ticks a new script goes out even without an answer; force bypasses the wait.
    if (! force && scriptInFlight && skippedTicks < kMaxSkippedTicks)
    {
        ++skippedTicks;
        return;
    }

    juce::String script;

    // exchange clears the flag as it reads it, so a flag set again while the script is built stays
    // set for the next tick.
    if (uiScaleDirty.exchange (false))
        script << "window.setUIScale && window.setUIScale("
               << juce::String (static_cast<float> (getWidth()) / static_cast<float> (kUIWidth), 4) << ");";

    for (int i = 0; i < kNumParams; ++i)
        if (paramDirty[(size_t) i].exchange (false, std::memory_order_acquire))
            script << paramScript (i);

    if (abDirty.exchange (false))
        script << "window.setAB && window.setAB(" << juce::String (static_cast<int> (processorRef.abSlot)) << ");";

    if (presetStateDirty.exchange (false))
        script << presetScript (presetSavedPending.exchange (false));

    // Appended on every call, but empty when no meter moved enough.
    script << meterScript();

    // Nothing to send leaves scriptInFlight as it was.
    if (script.isEmpty())
        return;

    scriptInFlight = true;
    skippedTicks = 0;
    // The SafePointer makes an answer arriving after the editor is gone do nothing.
    webView.evaluateJavascript (script, [safeThis = juce::Component::SafePointer<SorvexEditor> (this)] (auto)
    {
        if (safeThis != nullptr)
            safeThis->scriptInFlight = false;
    });
}

juce::String SorvexEditor::meterScript()
{
    const auto hit = processorRef.saturation.hitLevel.load (std::memory_order_relaxed);
    const auto gate = processorRef.saturation.gateLevel.load (std::memory_order_relaxed);
    const auto in = processorRef.inputPeak.load (std::memory_order_relaxed);
    const auto out = processorRef.outputPeak.load (std::memory_order_relaxed);

    // A NaN difference compares false, so it counts as no movement.
    const bool moved = std::abs (hit - lastHit) >= kHitThreshold
                    || std::abs (gate - lastGate) >= kHitThreshold
                    || std::abs (in - lastMeterIn) >= kPeakThreshold
                    || std::abs (out - lastMeterOut) >= kPeakThreshold;
    if (! moved)
        return {};

    // The last values change only when something moved, so a slow drift builds up until it crosses
    // a threshold.
    lastHit = hit;
    lastGate = gate;
    lastMeterIn = in;
    lastMeterOut = out;

    return "window.setHit && window.setHit(" + juce::String (hit, 3) + ", " + juce::String (gate, 3) + ");"
         + "window.setMeters && window.setMeters(" + juce::String (in, 4) + ", " + juce::String (out, 4) + ");";
}

juce::String SorvexEditor::paramScript (int index) const
{
    const auto* id = kParamIDs[(size_t) index];
    const auto value = paramValues[(size_t) index].load (std::memory_order_relaxed);

    juce::String text;
    if (auto* parameter = processorRef.apvts.getParameter (id))
        text = parameter->getText (parameter->convertTo0to1 (value), 0);

    // JSON::toString quotes and escapes the text; the ID is placed inside single quotes as it is.
    return "window.updateParam && window.updateParam('" + juce::String (id) + "', "
         + juce::String (value, 6) + ", " + juce::JSON::toString (text, false, kJsonDecimals) + ");";
}

juce::String SorvexEditor::presetScript (bool saved) const
{
    const auto& presets = processorRef.presetManager;

    juce::Array<juce::var> factory;
    // The factory list is rebuilt on every preset push.
    for (const auto& preset : PresetManager::getFactoryPresets())
    {
        auto entry = std::make_unique<juce::DynamicObject>();
        entry->setProperty ("name", juce::String (preset.name));
        entry->setProperty ("circuit", static_cast<int> (preset.mode));
        // release hands the object to the var, which owns it from then on.
        factory.add (juce::var (entry.release()));
    }

    auto state = std::make_unique<juce::DynamicObject>();
    state->setProperty ("current", presets.getCurrentName());
    state->setProperty ("factory", factory);
    state->setProperty ("user", presets.getUserNames());
    state->setProperty ("saved", saved);

    return "window.setPresetState && window.setPresetState("
         + juce::JSON::toString (juce::var (state.release()), false, kJsonDecimals) + ");";
}
