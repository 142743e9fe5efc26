-- Ardour, headless, step 1: a session with one mono (or stereo) track that
-- records the dummy backend's input for about as long as the test signal. The
-- script lv2-hosts.sh then puts the test signal in place of the recorded files.
-- Environment: ZK_SESSION_DIR, ZK_SECONDS, ZK_CHANNELS (1 unless given), ZK_RATE (48000 unless given).
ARDOUR.config():set_hide_dummy_backend(false)
local backend = AudioEngine:set_backend("None (Dummy)", "", "")
assert(backend, "no dummy backend")
backend:set_driver("10x Speed")
local dir = os.getenv("ZK_SESSION_DIR")
local seconds = tonumber(os.getenv("ZK_SECONDS"))
local rate = tonumber(os.getenv("ZK_RATE") or "48000")
assert(create_session(dir, "zkchord", rate), "session not created")
local channels = tonumber(os.getenv("ZK_CHANNELS") or "1")
local tracks = Session:new_audio_track(channels, 2, nil, 1, "voice", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true)
local track = tracks:front()
track:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
Session:maybe_enable_record(false)
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
local waits = 0
while Session:transport_sample() < seconds * rate and waits < 500 do
  ARDOUR.LuaAPI.usleep(10000)
  waits = waits + 1
end
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(300000)
Session:save_state("", false, false, false, false, false)
print("recorded " .. Session:current_end_sample() .. " samples")
track = nil
tracks = nil
collectgarbage()
close_session()
