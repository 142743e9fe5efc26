-- Ardour, headless, step 2: the plug-in inserted on the track, the dry level
-- up (so that the export shows where the input lies), the session exported.
-- Prints the latencies Ardour read. Environment: ZK_SESSION_DIR, ZK_EXPORT_DIR;
-- ZK_PLUGIN_URI (the mono plug-in unless given) and ZK_PARAMS, more
-- "index=value" settings separated by commas, set once the plug-in runs (a
-- setting that changes the latency, native_rate, takes effect in its run()).
ARDOUR.config():set_hide_dummy_backend(false)
local backend = AudioEngine:set_backend("None (Dummy)", "", "")
backend:set_driver("10x Speed")
assert(load_session(os.getenv("ZK_SESSION_DIR"), "zkchord"), "session not loaded")
local track = Session:route_by_name("voice"):to_track()
local uri = os.getenv("ZK_PLUGIN_URI") or "urn:zkchord:harmonizer"
local plugin = ARDOUR.LuaAPI.new_plugin(Session, uri, ARDOUR.PluginType.LV2, "")
assert(not plugin:isnil(), "plug-in not found")
assert(track:add_processor_by_index(plugin, 0, nil, true) == 0, "plug-in not inserted")
-- The parameter index counts control ports in port order, outputs too:
-- latency 0, pitch_hz 1, pitch_note 2, voice_source 3, input_gain 4, output_gain 5, dry_level 6.
assert(ARDOUR.LuaAPI.set_processor_param(plugin, 6, 0.0), "dry level not set")
for index, value in string.gmatch(os.getenv("ZK_PARAMS") or "", "(%d+)=([-%d.]+)") do
  assert(ARDOUR.LuaAPI.set_processor_param(plugin, tonumber(index), tonumber(value)), "parameter " .. index)
end
-- The route's latency is worked out after the insertion, and a setting that
-- changes the plug-in's latency takes effect when it next runs: wait for both
-- a little (for ZK_LATENCY, the latency expected, where given).
local expected = tonumber(os.getenv("ZK_LATENCY") or "")
local waits = 0
while (track:signal_latency() ~= plugin:signal_latency() or
       (expected ~= nil and plugin:signal_latency() ~= expected)) and waits < 250 do
  ARDOUR.LuaAPI.usleep(20000)
  waits = waits + 1
end
print("plugin latency " .. plugin:signal_latency())
print("track latency " .. track:signal_latency())
Session:save_state("", false, false, false, false, false)
local export = Session:simple_export()
export:set_folder(os.getenv("ZK_EXPORT_DIR"))
export:set_name("export")
export:set_preset("75969a1c-3133-4694-864b-a1fa50e43348")  -- WAV
export:set_range(Session:current_start_sample(), Session:current_end_sample())
assert(export:run_export(), "export failed")
print("exported")
io.stdout:flush()
-- The script's references go before the session does (the collector would
-- destroy the track after it, a use after free in Ardour's teardown), and the
-- script leaves before the Lua state is torn down: Ardour's export objects,
-- destroyed by the collector, ended in double frees here.
plugin = nil
track = nil
collectgarbage()
close_session()
os.exit(0, false)
