-- Ardour, headless: the VST3 plug-in on the recorded track (tests/lv2/ardour_record.lua).
-- ZK_PHASE "insert": inserts it by name, sets ZK_PARAMS ("Name=value;..."), prints the
-- parameters, its inputs and outputs and the latencies Ardour read, saves and exports.
-- ZK_PHASE "reload": loads the saved session, prints the parameters again and exports.
-- Environment as ardour_export.lua's: ZK_SESSION_DIR, ZK_EXPORT_DIR.
ARDOUR.config():set_hide_dummy_backend(false)
local backend = AudioEngine:set_backend("None (Dummy)", "", "")
backend:set_driver("10x Speed")
assert(load_session(os.getenv("ZK_SESSION_DIR"), "zkchord"), "session not loaded")
local track = Session:route_by_name("voice"):to_track()
local phase = os.getenv("ZK_PHASE") or "insert"
local proc
if phase == "insert" then
  proc = ARDOUR.LuaAPI.new_plugin(Session, "zk chord", ARDOUR.PluginType.VST3, "")
  assert(not proc:isnil(), "VST3 plug-in not found")
  assert(track:add_processor_by_index(proc, 0, nil, true) == 0, "plug-in not inserted")
else
  proc = track:nth_plugin(0)
  assert(not proc:isnil(), "no plug-in in the reloaded session")
end
local insert = proc:to_insert()
local plugin = insert:plugin(0)
print("plugin " .. plugin:name() .. " type " .. (insert:type() == ARDOUR.PluginType.VST3 and "VST3" or "other"))
local info = insert:natural_input_streams()
print("audio inputs " .. info:n_audio() .. " midi inputs " .. info:n_midi())
print("audio outputs " .. insert:natural_output_streams():n_audio())
-- The parameters by name: Ardour's index of each.
local index = {}
for i = 0, plugin:parameter_count() - 1 do index[plugin:parameter_label(i)] = i end
if phase == "insert" then
  for name, value in string.gmatch(os.getenv("ZK_PARAMS") or "", "([^;=]+)=([-%d.]+)") do
    assert(index[name], "no parameter " .. name)
    assert(ARDOUR.LuaAPI.set_plugin_insert_param(insert, index[name], tonumber(value)), "parameter " .. name)
  end
end
for name in string.gmatch(os.getenv("ZK_SHOW") or "", "([^;]+)") do
  assert(index[name], "no parameter " .. name)
  print("param " .. name .. "=" .. string.format("%.9g", ARDOUR.LuaAPI.get_plugin_insert_param(insert, index[name], false)))
end
-- The route's latency is worked out after the insertion: wait for it a little.
local waits = 0
while (track:signal_latency() ~= proc:signal_latency() or proc:signal_latency() == 0) and waits < 100 do
  ARDOUR.LuaAPI.usleep(20000)
  waits = waits + 1
end
print("plugin latency " .. proc:signal_latency())
print("track latency " .. track:signal_latency())
if phase == "insert" then Session:save_state("", false, false, false, false, false) end
local export = Session:simple_export()
export:set_folder(os.getenv("ZK_EXPORT_DIR"))
export:set_name("export")
-- A float WAV preset of the script's own (written by scripts/plugin-hosts.sh), or Ardour's WAV.
export:set_preset(os.getenv("ZK_EXPORT_PRESET") or "75969a1c-3133-4694-864b-a1fa50e43348")
export:set_range(Session:current_start_sample(), Session:current_end_sample())
assert(export:run_export(), "export failed")
print("exported")
io.stdout:flush()
-- As in ardour_export.lua: references go before the session, and the script leaves early.
plugin = nil
insert = nil
proc = nil
track = nil
collectgarbage()
close_session()
os.exit(0, false)
