-- Drives Ardour without a display (ardour7-lua, the "None (Dummy)" audio backend):
--
--   ardour7-lua ardour_export.lua create DIR NAME URI BPM SECONDS WAV_FOLDER [PRESET]
--     makes the session DIR/NAME at 48 kHz with one tempo, BPM, a MIDI track holding the
--     plugin URI (with the preset labelled PRESET loaded), exports its first SECONDS seconds
--     to WAV_FOLDER/NAME.wav and saves the session.
--   ardour7-lua ardour_export.lua reopen DIR NAME SECONDS WAV_FOLDER
--     opens that session again and exports the same seconds to WAV_FOLDER/NAME-reopened.wav.
--
-- Prints "exported PATH" when done; any failure ends the script with an error (exit code 1).

local mode = arg[1]
local dir, name = arg[2], arg[3]
local rate = 48000

-- The export preset: Ardour's own 32-bit float WAV format at the session's rate, neither
-- dithered nor analysed. (Ardour's "WAV @ session-rate" preset analyses the export's loudness
-- with plugins it loads on the export thread, and now and then corrupts its heap doing so.)
local preset_id = "b62e0a1d-7e57-4c0d-9e62-000000000303"
local function write_export_preset()
	local config = os.getenv("XDG_CONFIG_HOME") or (os.getenv("HOME") .. "/.config")
	local folder = config .. "/ardour7/export"
	os.execute("mkdir -p '" .. folder .. "'")
	local file = assert(io.open(folder .. "/brume62-test.preset", "w"))
	file:write([[<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="]] .. preset_id .. [[" name="Brume62 test: WAV float">
  <ExportFormat id="20b4ab09-6452-4cb3-bd66-b921cdbd2942"/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
    <Field name="label" enabled="0"/>
    <Field name="session" enabled="0"/>
    <Field name="snapshot" enabled="0"/>
    <Field name="timespan" enabled="1"/>
    <Field name="revision" enabled="0"/>
    <Field name="time" enabled="0" value="T_None"/>
    <Field name="date" enabled="0" value="D_None"/>
  </ExportFilename>
</ExportPreset>
]])
	file:close()
end

local function export(session, seconds, folder, file)
	local ex = session:simple_export()
	ex:set_folder(folder)
	ex:set_name(file)
	ex:set_range(0, math.floor(seconds * rate))
	assert(ex:set_preset(preset_id), "Ardour does not know the export preset")
	assert(ex:check_outputs(), "nothing to export")
	assert(ex:run_export(), "the export failed")
	print("exported " .. folder .. "/" .. file .. ".wav")
end

write_export_preset()
assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")

-- Ardour's objects held by Lua must be gone before the session closes, or its teardown
-- frees them twice: each mode works in a function of its own and collects its garbage after.
local function create()
	local uri, bpm, seconds, folder, preset = arg[4], tonumber(arg[5]), tonumber(arg[6]), arg[7], arg[8]
	local session = create_session(dir, name, rate)
	assert(session, "cannot create the session")
	-- Changes made before the engine runs its first cycles race with its start.
	assert(ARDOUR.LuaAPI.wait_for_process_callback(4, 10000), "the engine does not run")

	-- The tempo map is copied on write; Lua lets go of each copy once done with it.
	local map = Temporal.TempoMap.fetch_writable()
	map:set_tempo(Temporal.Tempo(bpm, bpm, 4), Temporal.timepos_t(0))
	Temporal.TempoMap.update(map)
	map = Temporal.TempoMap.read()
	local stated = map:quarters_per_minute_at(Temporal.timepos_t(0))
	map = nil
	assert(math.abs(stated - bpm) < 1e-3, "the tempo map says " .. stated)

	local info = ARDOUR.LuaAPI.new_plugin_info(uri, ARDOUR.PluginType.LV2)
	assert(not info:isnil(), "Ardour does not find the plugin " .. uri)
	-- Not strict I/O: with it, the track's output ports are now and then registered twice
	-- and Ardour aborts.
	local tracks = session:new_midi_track(
		ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1), ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2),
		false, info, nil, nil, 1, "303", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal,
		true)
	assert(tracks:size() == 1, "no MIDI track")
	local instrument = tracks:front():nth_plugin(0)
	assert(not instrument:isnil(), "the track holds no plugin")
	print("instrument " .. instrument:name())
	if preset and preset ~= "" then
		local plugin = instrument:to_insert():plugin(0)
		local record = plugin:preset_by_label(preset)
		assert(record, "no preset " .. preset)
		assert(plugin:load_preset(record), "cannot load the preset " .. preset)
	end

	export(session, seconds, folder, name)
	session:save_state("", false, false, false, false, false)
end

local function reopen()
	local seconds, folder = tonumber(arg[4]), arg[5]
	local session = load_session(dir, name)
	assert(session, "cannot open the session")
	assert(ARDOUR.LuaAPI.wait_for_process_callback(4, 10000), "the engine does not run")
	export(session, seconds, folder, name .. "-reopened")
end

if mode == "create" then
	create()
elseif mode == "reopen" then
	reopen()
else
	error("mode: create or reopen")
end
collectgarbage()
close_session()
