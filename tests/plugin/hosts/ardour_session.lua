-- Drives Ardour 7 without a display or a sound card: ardour7-lua runs this script on
-- Ardour's "None (Dummy)" audio backend.
--
--   ardour7-lua ardour_session.lua create DIR NAME URI BPM SECONDS [PORT=VALUE]... [PRESET]
--     makes the session DIR (snapshot NAME) at 48 kHz (or BRUME62_SESSION_RATE) with one
--     tempo, BPM, and a MIDI track
--     "303" holding the LV2 instrument URI, with the preset labelled PRESET loaded and the
--     control ports (by index) set as given; bounces the track's first SECONDS seconds
--     through the instrument as "created". With a preset, a second track "fresh" holds the
--     instrument as it comes and is bounced as "fresh". Saves the session.
--   ardour7-lua ardour_session.lua reopen DIR NAME SECONDS
--     opens the session again and bounces the track "303" as "reopened".
--
-- A bounce is Ardour's "Bounce (with processing)": the track rendered through its plugins
-- with the transport rolling from the session's start, into the session's audio files
-- DIR/interchange/NAME/audiofiles/BOUNCE%L.wav and %R.wav. (Ardour 7.3's export, run this
-- way, corrupts its own heap in about a third of the runs, with or without a track.) Prints
-- "bounced BOUNCE" for each; any failure ends the script with an error (exit code 1).

io.stdout:setvbuf("no")
local mode, dir, name = arg[1], arg[2], arg[3]
local rate = tonumber(os.getenv("BRUME62_SESSION_RATE") or "48000")

local function bounce(session, track_name, seconds, label)
	local route = session:route_by_name(track_name)
	assert(not route:isnil(), "no track " .. track_name)
	local track = route:to_track()
	local region = track:bounce_range(0, math.floor(seconds * rate), ARDOUR.InterThreadInfo(),
		track:main_outs(), false, label)
	assert(not region:isnil(), "the bounce failed")
	print("bounced " .. label)
end

assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")

-- Ardour's objects held by Lua must be gone before the session closes, or its teardown
-- frees them twice: each mode works in a function of its own and collects its garbage after.
local function create()
	local uri, bpm, seconds = arg[4], tonumber(arg[5]), tonumber(arg[6])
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
	-- A MIDI track named `track_name` holding the instrument; its plugin insert.
	local function add_track(track_name)
		-- Not strict I/O: with it, the track's output ports are now and then registered
		-- twice and Ardour aborts.
		local tracks = session:new_midi_track(
			ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1), ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2),
			false, info, nil, nil, 1, track_name, ARDOUR.PresentationInfo.max_order,
			ARDOUR.TrackMode.Normal, true)
		assert(tracks:size() == 1, "no MIDI track")
		local instrument = tracks:front():nth_plugin(0)
		assert(not instrument:isnil(), "the track holds no plugin")
		print("instrument " .. instrument:name() .. " on " .. track_name)
		return instrument:to_insert()
	end

	local preset = nil
	local settings = {}
	for i = 7, #arg do
		local port, value = arg[i]:match("^(%d+)=(.+)$")
		if port then
			settings[#settings + 1] = {tonumber(port), tonumber(value)}
		else
			preset = arg[i]
		end
	end

	local insert = add_track("303")
	if preset then
		local plugin = insert:plugin(0)
		local record = plugin:preset_by_label(preset)
		assert(record, "no preset " .. preset)
		assert(plugin:load_preset(record), "cannot load the preset " .. preset)
	end
	-- The control ports as a musician sets them in the plugin's window.
	for _, setting in ipairs(settings) do
		local control = insert:to_automatable():automation_control(
			Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, setting[1]), false)
		assert(not control:isnil(), "no control port " .. setting[1])
		control:set_value(setting[2], PBD.GroupControlDisposition.NoGroup)
	end
	bounce(session, "303", seconds, "created")
	if preset then
		add_track("fresh")
		bounce(session, "fresh", seconds, "fresh")
	end
	session:save_state("", false, false, false, false, false)
end

local function reopen()
	local seconds = tonumber(arg[4])
	local session = load_session(dir, name)
	assert(session, "cannot open the session")
	assert(ARDOUR.LuaAPI.wait_for_process_callback(4, 10000), "the engine does not run")
	bounce(session, "303", seconds, "reopened")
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
