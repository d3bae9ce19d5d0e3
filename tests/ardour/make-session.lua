-- Creates a fresh Ardour session with one stereo audio track and the
-- Sorvex VST3 inserted pre-fader, then saves it. Run with ardour7-lua:
--   ardour7-lua make-session.lua <session-dir> <session-name> <plugin-name>

local session_dir, session_name, plugin_name = arg[1], arg[2], arg[3]
assert (session_dir and session_name and plugin_name,
        "usage: make-session.lua <session-dir> <session-name> <plugin-name>")

-- The GUI later starts the same backend, so the session needs no sound card.
AudioEngine:set_backend ("None (Dummy)", "", "")

local session = create_session (session_dir, session_name, 48000)
assert (session, "could not create session in " .. session_dir)

local tracks = session:new_audio_track (2, 2, nil, 1, "Audio",
    ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local track = tracks:front ()

local plugin = ARDOUR.LuaAPI.new_plugin (session, plugin_name, ARDOUR.PluginType.VST3, "")
if plugin:isnil () then
  print ("ERROR: VST3 plug-in '" .. plugin_name .. "' not found by Ardour's plug-in scan")
  os.exit (2)
end
if track:add_processor_by_index (plugin, 0, nil, true) ~= 0 then
  print ("ERROR: could not insert '" .. plugin_name .. "' on the track")
  os.exit (3)
end

session:save_state ("", false, false, false, false, false)
print ("session ready: " .. session_dir .. "/" .. session_name .. ".ardour")
close_session ()
