/*
 * Loads, saves, deletes and steps through presets: a compiled-in table of factory presets, and XML
 * files of user presets in one per-user folder. Every name-to-file lookup goes through
 * fileForName, which refuses any name that would not land directly in that folder. A load writes
 * plain values through PlainValue::set and then stores the preset's name as a property of the
 * state tree. Factory names are matched first, ignoring case, so a factory name always loads the
 * factory preset. A user file must parse through SafeXml, have the state tree's type and hold no
 * NaN before any parameter is touched. Bypass ends up at 0 after every load and in every saved
 * file.
 */
#include "processor/PresetManager.h"

#include "processor/ParameterIDs.h"
#include "processor/PlainValue.h"
#include "processor/SafeXml.h"

namespace
{
    // What a user preset file restores; Bypass is always switched off instead.
    constexpr std::array<const char*, 8> kPresetParamIDs { ParamID::drive, ParamID::react, ParamID::tone,
                                                           ParamID::filter, ParamID::mix, ParamID::level,
                                                           ParamID::mode, ParamID::punish };

    // Property on the root of the state tree that holds the current preset's name; savePreset also
    // writes it into each user file.
    const juce::Identifier kPresetNameProperty ("presetName");
    // Each parameter child of the state tree carries its ID under "id" and its value under
    // "value"; save and load both look parameters up by these two properties.
    const juce::Identifier kIdProperty ("id");
    const juce::Identifier kValueProperty ("value");
    // Reported when the state has no stored name yet; it matches the first factory preset.
    constexpr const char* kDefaultName = "Init";
    constexpr const char* kExtension = ".xml";

    // Windows opens a device instead of a file for these base names, whatever the extension.
    bool isReservedDeviceName (const juce::String& fileName)
    {
        static const juce::StringArray reserved { "CON", "PRN", "AUX", "NUL",
                                                  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9",
                                                  "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9" };
        // Only the part before the first dot is compared, with trailing spaces cut and case
        // ignored: "con.xml" and "Com1 .txt.xml" match, "Console.xml" does not.
        return reserved.contains (fileName.upToFirstOccurrenceOf (".", false, false).trimEnd(), true);
    }
}

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& state)
    : apvts (state)
{
}

// A function-local static, built on first call and returned by reference, so the pointers handed
// out by findFactoryPreset stay valid. The order of this table is the order of getFactoryNames,
// and so the order stepPreset walks.
const std::vector<PresetManager::FactoryPreset>& PresetManager::getFactoryPresets()
{
    // name, drive, react, tone, filter, mix, level, circuit
    static const std::vector<FactoryPreset> presets {
        { "Init",                   0.0f,    0.0f,    0.0f,    0.5f,    1.0f,   0.75f, 0 },
        { "Warm Tube",             0.25f,    0.0f,  -0.15f,    0.5f,    1.0f,  0.744f, 0 },
        { "Drum Bus Glue",         0.35f,   0.35f,    0.0f,    0.5f,    0.7f,  0.713f, 0 },
        { "Vocal Silk",             0.2f,   -0.2f,   0.15f,   0.28f,    0.8f,  0.749f, 0 },
        { "Bass Thickener",        0.45f,    0.2f,   -0.3f,    0.5f,    0.6f,  0.721f, 0 },
        { "Edge Of Breakup",       0.55f,    0.6f,    0.1f,    0.5f,    1.0f,  0.745f, 0 },
        { "Parallel Smash",         0.8f,    0.5f,    0.0f,    0.5f,   0.35f,  0.718f, 0 },
        { "Lo-Fi Radio",            0.6f,    0.0f,   0.35f,   0.18f,    1.0f,  0.742f, 0 },
        { "Octave Fuzz Lead",      0.95f,    0.2f,    0.2f,   0.42f,    1.0f,  0.715f, 0 },
        { "Signal From Orion",     0.35f,    0.0f,    0.1f,    0.5f,    0.6f,   0.71f, 1 },
        { "UV Ring",               0.55f,    0.0f,   -0.2f,    0.7f,    0.9f,   0.74f, 1 },
        { "Abduction Bass",         0.5f,    0.3f,   -0.4f,   0.66f,    0.8f,  0.733f, 1 },
        { "Insect Chatter",        0.62f,    0.8f,    0.4f,    0.3f,    1.0f,  0.731f, 1 },
        { "Tractor Beam",           0.7f,   -0.6f,   -0.1f,   0.62f,    1.0f,  0.748f, 1 },
        { "Hive Mind",             0.78f,   -0.3f,    0.0f,    0.5f,    0.5f,  0.739f, 1 },
        { "Alien Scream",          0.85f,    0.3f,   0.35f,    0.5f,    1.0f,  0.794f, 1 },
        { "Nuclear",                1.0f,    1.0f,    0.0f,    0.5f,    1.0f,   0.76f, 1 },
        { "Master Bus 15ips",      0.15f,    0.2f,   0.05f,    0.5f,    1.0f,  0.729f, 2 },
        { "Reel Warmth",           0.22f,    0.0f,   -0.1f,    0.5f,    1.0f,  0.748f, 2 },
        { "Mellow Keys",           0.38f,   -0.3f,  -0.25f,   0.58f,    0.9f,  0.753f, 2 },
        { "Tape Crunch",            0.5f,    0.0f,   -0.2f,    0.5f,    1.0f,  0.756f, 2 },
        { "VHS Drums",             0.58f,   0.45f,  -0.15f,    0.6f,   0.85f,  0.731f, 2 },
        { "Worn Dub Plate",        0.65f,   -0.2f,  -0.45f,   0.72f,    1.0f,   0.78f, 2 },
        { "Cassette Squash",        0.8f,   -0.4f,  -0.35f,   0.62f,    1.0f,  0.778f, 2 },
        { "Sticky Shed",           0.92f,   -0.5f,   -0.3f,   0.68f,    1.0f,  0.743f, 2 },
        { "Dying Battery",          0.2f,    0.9f,   -0.1f,    0.5f,    1.0f,  0.751f, 3 },
        { "Gated Garage",           0.3f,    0.7f,    0.2f,   0.38f,    1.0f,  0.741f, 3 },
        { "Spit Fuzz",             0.45f,    0.5f,    0.1f,    0.4f,    1.0f,  0.747f, 3 },
        { "Fuzz Under Drums",       0.5f,    0.4f,    0.0f,    0.5f,    0.3f,  0.722f, 3 },
        { "Octavia",                0.6f,    0.1f,    0.3f,   0.35f,    1.0f,   0.74f, 3 },
        { "Velcro Bass",           0.75f,   -0.3f,  -0.25f,    0.5f,   0.85f,  0.744f, 3 },
        { "Stoner Doom",           0.85f,   -0.2f,   -0.5f,   0.68f,    1.0f,  0.749f, 3 },
        { "Wall Of Fuzz",          0.95f,   -0.6f,  -0.15f,    0.6f,    1.0f,  0.726f, 3 },
        { "12-Bit Sampler",        0.35f,    0.0f,   0.05f,    0.6f,    1.0f,  0.747f, 4 },
        { "Digital Dust",          0.45f,   -0.4f,    0.2f,    0.5f,    0.5f,  0.713f, 4 },
        { "Telephone",              0.5f,    0.0f,    0.4f,    0.2f,    1.0f,  0.749f, 4 },
        { "Frozen Tail",            0.6f,   -0.8f,    0.0f,    0.5f,    1.0f,  0.763f, 4 },
        { "Crushed Hats",          0.65f,    0.7f,   0.45f,    0.3f,    0.7f,  0.714f, 4 },
        { "Dial-Up",                0.7f,    0.4f,    0.5f,   0.25f,    1.0f,   0.73f, 4 },
        { "Arcade",                0.78f,    0.2f,    0.3f,   0.57f,    1.0f,  0.738f, 4 },
        { "Bit Rot",               0.85f,    0.6f,   0.15f,    0.5f,    1.0f,  0.733f, 4 },
    };
    return presets;
}

juce::File PresetManager::getUserPresetDirectory()
{
    // The folder is not created here; savePreset creates it when it first writes a file.
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Audio")
        .getChildFile ("Presets")
        .getChildFile ("Quorvane")
        .getChildFile ("Sorvex");
}

juce::File PresetManager::fileForName (const juce::String& name) const
{
    // Cleaning removes the separators, but a leading '~' or dots are still read as a path
    // by getChildFile, so the result is checked rather than trusted.
    const auto fileName = juce::File::createLegalFileName (name) + kExtension;
    const auto folder = getUserPresetDirectory();
    const auto file = folder.getChildFile (fileName);

    // Each check catches a different case: a name that getChildFile resolved to another folder
    // changes the parent, a name it rewrote changes the file name, and "NUL" passes both but is
    // refused as a device name.
    if (file.getParentDirectory() != folder || file.getFileName() != fileName || isReservedDeviceName (fileName))
        return {};

    return file;
}

juce::StringArray PresetManager::getFactoryNames() const
{
    juce::StringArray names;
    for (const auto& preset : getFactoryPresets())
        names.add (preset.name);
    return names;
}

juce::StringArray PresetManager::getUserNames() const
{
    juce::StringArray names;
    // Non-recursive search for files ending in the extension, so files added outside the plug-in
    // show up on the next call.
    for (const auto& file : getUserPresetDirectory().findChildFiles (juce::File::findFiles, false, juce::String ("*") + kExtension))
        names.add (file.getFileNameWithoutExtension());

    // Natural order puts "Preset 2" before "Preset 10"; stepPreset walks these names after the
    // factory ones.
    names.sortNatural();
    return names;
}

juce::String PresetManager::getCurrentName() const
{
    return apvts.state.getProperty (kPresetNameProperty, kDefaultName).toString();
}

void PresetManager::setCurrentName (const juce::String& name)
{
    // No undo manager is passed, so name changes are not undoable.
    apvts.state.setProperty (kPresetNameProperty, name, nullptr);
}

bool PresetManager::loadPreset (const juce::String& name)
{
    // The factory path cannot fail, and the factory table is always searched before the user
    // folder.
    if (const auto* preset = findFactoryPreset (name))
    {
        applyFactoryPreset (*preset);
        return true;
    }

    const auto file = fileForName (name);
    // Also covers a refused name, because the empty File from fileForName never exists as a file.
    if (! file.existsAsFile())
        return false;

    // Reading and all checks finish before any parameter changes, so a bad file leaves the state
    // as it was.
    const auto preset = readUserPreset (file);
    if (! preset.isValid())
        return false;

    applyUserPreset (preset);
    // The stored name is the file's base name, which can differ from the argument once cleaning
    // has removed characters.
    setCurrentName (file.getFileNameWithoutExtension());
    return true;
}

bool PresetManager::savePreset (const juce::String& name)
{
    // Trimmed after cleaning, so a name made only of spaces, or only of characters the cleaning
    // removes, comes out empty and is refused.
    const auto cleanName = juce::File::createLegalFileName (name).trim();
    if (cleanName.isEmpty())
        return false;

    const auto file = fileForName (cleanName);
    // createDirectory also succeeds when the folder already exists.
    if (file == juce::File() || ! getUserPresetDirectory().createDirectory())
        return false;

    // A preset never switches the effect off when loaded, so its file keeps Bypass at 0.
    auto copy = apvts.copyState();
    copy.setProperty (kPresetNameProperty, cleanName, nullptr);
    auto bypass = copy.getChildWithProperty (kIdProperty, ParamID::bypass);
    if (bypass.isValid())
        bypass.setProperty (kValueProperty, 0.0f, nullptr);

    const auto xml = copy.createXml();
    // writeTo overwrites an existing file of the same name. On any failure the current name stays
    // unchanged.
    if (xml == nullptr || ! xml->writeTo (file))
        return false;

    setCurrentName (cleanName);
    return true;
}

bool PresetManager::deletePreset (const juce::String& name, bool moveToTrash)
{
    // Factory names are refused, ignoring case, even when a user file of that name exists.
    if (findFactoryPreset (name) != nullptr)
        return false;

    const auto file = fileForName (name);
    // An empty File from fileForName fails existsAsFile before isAChildOf is reached. The current
    // name is not changed by a delete.
    if (! file.existsAsFile() || ! file.isAChildOf (getUserPresetDirectory()))
        return false;

    // If the trash was asked for but the move fails, the file is deleted outright instead.
    if (moveToTrash && file.moveToTrash())
        return true;

    return file.deleteFile();
}

bool PresetManager::stepPreset (int delta)
{
    // Factory names come first, then the sorted user names. A user name equal to a factory name
    // appears twice in the list, but both entries load the factory preset.
    auto names = getFactoryNames();
    names.addArray (getUserNames());

    const auto count = (juce::int64) names.size();
    if (count == 0)
        return false;

    // The search ignores case and takes the first match. When the current name is absent, for
    // example after its file was deleted, a positive delta starts at the first entry and any other
    // delta at the last.
    const auto current = names.indexOf (getCurrentName(), true);
    juce::int64 target = delta > 0 ? 0 : count - 1;

    // 64-bit so that no delta can overflow; the double remainder wraps both ways.
    if (current >= 0)
        target = (((juce::int64) delta + current) % count + count) % count;

    // With the 41 factory names and 2 user names, count is 43. From index 42 with delta +1: (43 %
    // 43 + 43) % 43 = 0. From index 0 with delta -1: (-1 % 43 + 43) % 43 = 42.
    return loadPreset (names[(int) target]);
}

const PresetManager::FactoryPreset* PresetManager::findFactoryPreset (const juce::String& name)
{
    for (const auto& preset : getFactoryPresets())
        if (name.equalsIgnoreCase (preset.name))
            return &preset;

    return nullptr;
}

// Punish and bypass have no column in the table and are set to 0 here, so no earlier setting of
// them carries over. Mode is passed as a float index.
void PresetManager::applyFactoryPreset (const FactoryPreset& preset)
{
    PlainValue::set (apvts, ParamID::drive, preset.drive);
    PlainValue::set (apvts, ParamID::react, preset.react);
    PlainValue::set (apvts, ParamID::tone, preset.tone);
    PlainValue::set (apvts, ParamID::filter, preset.filter);
    PlainValue::set (apvts, ParamID::mix, preset.mix);
    PlainValue::set (apvts, ParamID::level, preset.level);
    PlainValue::set (apvts, ParamID::mode, (float) preset.mode);
    PlainValue::set (apvts, ParamID::punish, 0.0f);
    PlainValue::set (apvts, ParamID::bypass, 0.0f);
    setCurrentName (preset.name);
}

juce::ValueTree PresetManager::readUserPreset (const juce::File& file) const
{
    // SafeXml::parseFile refuses oversize files, invalid UTF-8, document types and too many tags
    // before parsing.
    const auto xml = SafeXml::parseFile (file);
    if (xml == nullptr)
        return {};

    const auto tree = juce::ValueTree::fromXml (*xml);
    // The root type must match the live state's type, so XML written from some other tree is
    // refused.
    if (! tree.isValid() || ! tree.hasType (apvts.state.getType()) || SafeXml::hasNaNValue (tree))
        return {};

    return tree;
}

void PresetManager::applyUserPreset (const juce::ValueTree& preset)
{
    // Only the listed IDs are applied. A missing child keeps that parameter's current value, so a
    // file lacking some parameters still loads.
    for (const auto* id : kPresetParamIDs)
    {
        const auto child = preset.getChildWithProperty (kIdProperty, juce::String (id));
        if (child.isValid())
            PlainValue::set (apvts, id, (float) child.getProperty (kValueProperty));
    }

    // Bypass is not in the list, so it is set here whatever the file holds.
    PlainValue::set (apvts, ParamID::bypass, 0.0f);
}
