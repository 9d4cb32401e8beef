-- SPDX-License-Identifier: GPL-3.0-or-later

-- Drives a headless Ardour session (ardour7-lua, Dummy backend) around one
-- plug-in: the same steps for every plug-in format Ardour loads.
--
--   ardour7-lua session.lua record SESSION_DIR TYPE NAME INPUT_WAV SETTING...
--       Makes the session: a stereo track with the plug-in as its first
--       processor, records about a second of the Dummy backend's test signal
--       (region fades off), writes that input as a stereo float WAV, sets the
--       parameters and saves the session at once (no wait for a block), then
--       closes it.
--   ardour7-lua session.lua check SESSION_DIR TYPE NAME REFERENCE_WAV SETTING...
--       Reopens the session, checks that every parameter holds its setting,
--       bounces the recorded region through the plug-in and compares it bit
--       for bit with REFERENCE_WAV (the same input rendered elsewhere at the
--       same settings).
--   ardour7-lua session.lua check ... SETTING... ramp NAME=FROM:TO RAMP_WAV DB LATER_DB CHUNK
--       Then also puts an automation lane on NAME (Play), from FROM at the
--       region's start to TO at the start of the bounce's last chunk of CHUNK
--       frames, bounces again and compares with RAMP_WAV: the difference at
--       least DB decibels below RAMP_WAV's peak, and from the second chunk on
--       at least LATER_DB.
--
-- TYPE is a member of ARDOUR.PluginType (LXVST, VST3, LV2); NAME is what
-- ARDOUR.LuaAPI.new_plugin finds the plug-in by (its name as Ardour lists it;
-- for LV2 the URI). Each SETTING is "Name=value": a parameter by the name the
-- host shows and the value that Ardour's set_processor_param (or, for an LV2
-- patch property, its automation control) takes for it: for all three forms
-- of this plug-in the normalized value. The session's track is "Track".
-- Exits 0 on success; a failure prints one line that starts with "FAIL".

io.stdout:setvbuf ("no")

-- Ardour must run on folders of the test's own, never on the user's: the
-- caller sets these (tests/ardour/CMakeLists.txt, editor-edit.sh).
for _, variable in ipairs ({ "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "LXVST_PATH", "VST3_PATH", "LV2_PATH" }) do
    if os.getenv (variable) == nil or os.getenv (variable) == "" then
        print ("FAIL " .. variable .. " is not set: Ardour would use the user's own folders")
        os.exit (1)
    end
end

local function fail (message)
    print ("FAIL " .. message)
    close_session ()
    os.exit (1)
end

local function parseSettings (texts)
    local settings = {}
    for _, text in ipairs (texts) do
        local name, value = string.match (text, "^(.+)=([^=]+)$")
        if tonumber (value) == nil then fail ("not a setting: " .. text) end
        settings[#settings + 1] = { name = name, value = tonumber (value) }
    end
    return settings
end

-- The plug-in's parameters by the names Ardour shows, each with a set and a
-- get: control ports through their control index, LV2 patch properties
-- (which have no port) through their property automation control.
local function parameterControls (proc)
    local plug = proc:to_insert ():plugin (0)
    local controls, control = {}, 0
    for j = 0, plug:parameter_count () - 1 do
        if plug:parameter_is_control (j) then
            if plug:parameter_is_input (j) then
                local index = control
                controls[plug:parameter_label (j)] = {
                    set = function (value) return ARDOUR.LuaAPI.set_processor_param (proc, index, value) end,
                    get = function () return ARDOUR.LuaAPI.get_processor_param (proc, index, true) end }
            end
            control = control + 1
        end
    end
    -- Ardour's Lua has no name for the PluginPropertyAutomation type; the
    -- controls are named "property-" and the property's URI.
    local automatable = proc:to_automatable ()
    for parameter in automatable:all_automatable_params ():iter () do
        local ac = automatable:automation_control (parameter, false)
        if not ac:isnil () and string.find (ac:name (), "^property%-") then
            -- Ardour 7 neither saves these values nor reads number values
            -- that the plug-in sends back: after a reopen the control shows
            -- 0 whatever the plug-in holds. The bounce shows what it holds.
            controls[ac:desc ().label] = {
                set = function (value) ac:set_value (value, PBD.GroupControlDisposition.NoGroup) return true end,
                get = nil,
                deliveredWithTheNextBlock = true }
        end
    end
    return controls
end

local function lookUp (controls, name)
    local control = controls[name]
    if control == nil then fail ("the plug-in has no parameter " .. name) end
    return control
end

-- WAV files of 32-bit float samples: the data chunk, as a string.
local function readWavData (path)
    local file = io.open (path, "rb")
    if file == nil then fail ("cannot read " .. path) end
    local bytes = file:read ("a")
    file:close ()
    if bytes:sub (1, 4) ~= "RIFF" and bytes:sub (1, 4) ~= "RF64" then fail (path .. " is not a WAV file") end
    local position, channels, bits, format = 13, nil, nil, nil
    while position + 8 <= #bytes do
        local id, size = bytes:sub (position, position + 3), string.unpack ("<I4", bytes, position + 4)
        if id == "fmt " then
            format, channels = string.unpack ("<I2I2", bytes, position + 8)
            bits = string.unpack ("<I2", bytes, position + 22)
        elseif id == "data" then
            if format ~= 3 and format ~= 0xFFFE or bits ~= 32 then fail (path .. " does not hold 32-bit float samples") end
            return bytes:sub (position + 8, position + 7 + size), channels
        end
        position = position + 8 + size + (size % 2)
    end
    fail (path .. " has no data chunk")
end

local function writeStereoWav (path, left, right)
    local frames = #left // 4
    local parts = {}
    for i = 0, frames - 1 do
        parts[#parts + 1] = left:sub (4 * i + 1, 4 * i + 4) .. right:sub (4 * i + 1, 4 * i + 4)
    end
    local data = table.concat (parts)
    local rate = Session:nominal_sample_rate ()
    local header = "RIFF" .. string.pack ("<I4", 4 + 24 + 8 + #data) .. "WAVE"
        .. "fmt " .. string.pack ("<I4I2I2I4I4I2I2", 16, 3, 2, rate, rate * 8, 8, 32)
        .. "data" .. string.pack ("<I4", #data)
    local file = io.open (path, "wb")
    file:write (header, data)
    file:close ()
end

-- The samples of a region's source channel that the region plays.
local function regionSamples (region, channel)
    local source = region:source (channel):to_filesource ()
    local data = readWavData (source:path ())
    local first = region:start ():samples ()
    return data:sub (4 * first + 1, 4 * (first + region:length ():samples ()))
end

local function theRegion (track)
    local regions = track:playlist ():region_list ()
    if regions:size () ~= 1 then fail ("the track holds " .. regions:size () .. " regions") end
    for region in regions:iter () do return region end
end

local function record (directory, pluginType, pluginName, inputPath, settings)
    local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
    if backend:isnil () then fail ("no Dummy backend") end
    backend:set_device_name ("Sine Sweep")

    if create_session (directory, "session", 48000) == nil then fail ("cannot create a session in " .. directory) end

    local tracks = Session:new_audio_track (2, 2, nil, 1, "Track", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
    local track = tracks:front ()
    local proc = ARDOUR.LuaAPI.new_plugin (Session, pluginName, pluginType, "")
    if proc:isnil () then fail ("Ardour does not find the plug-in " .. pluginName) end
    if track:add_processor_by_index (proc, 0, nil, true) ~= 0 then fail ("cannot add the plug-in to the track") end

    -- About a second of the test signal, so that the bounce has something to filter.
    track:rec_enable_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)
    Session:maybe_enable_record (false)
    Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
    ARDOUR.LuaAPI.usleep (1200000)
    Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
    ARDOUR.LuaAPI.usleep (300000)
    track:rec_enable_control ():set_value (0, PBD.GroupControlDisposition.NoGroup)

    local region = theRegion (track):to_audioregion ()
    region:set_fade_in_active (false)
    region:set_fade_out_active (false)
    writeStereoWav (inputPath, regionSamples (region, 0), regionSamples (region, 1))

    local controls = parameterControls (proc)
    for _, s in ipairs (settings) do
        if not lookUp (controls, s.name).set (s.value) then
            fail ("cannot set " .. s.name)
        end
    end

    -- Ardour hands an LV2 plug-in a property's new value in the next run(),
    -- never before: a save before that block saves what the plug-in was told
    -- so far. Only for those, one block comes first.
    for _, s in ipairs (settings) do
        if lookUp (controls, s.name).deliveredWithTheNextBlock then
            if not ARDOUR.LuaAPI.wait_for_process_callback (2, 60000) then fail ("no block came in a minute") end
            break
        end
    end

    if Session:save_state ("", false, false, false, false, false) ~= 0 then fail ("cannot save the session") end
    close_session ()
end

-- Restarts the plug-in from rest and bounces the track's one region.
local function bounceTheRegion (track, proc)
    proc:deactivate ()
    proc:activate ()
    if not ARDOUR.LuaAPI.wait_for_process_callback (4, 60000) then fail ("no block came in a minute") end

    local region = theRegion (track)
    local start = region:position ():samples ()
    local bounced = track:bounce_range (start, start + region:length ():samples (), ARDOUR.InterThreadInfo (),
                                        track:main_outs (), false, "")
    if bounced:isnil () then fail ("the bounce made no region") end
    return regionSamples (bounced, 0), regionSamples (bounced, 1)
end

-- A lane from ramp.from at the region's start to ramp.to where the bounce's
-- last chunk starts: in a bounce Ardour evaluates automation once per chunk,
-- at its start (not per engine cycle, nor split at the lane's points), and
-- there brisvantolumen-render, at that block size, gives
-- its ramp's last value. Ardour interpolates a logarithmic port's lane in
-- log space, as the VST forms' normalized value moves.
local function checkRamp (track, proc, ramp)
    local controlIndex, control = nil, 0
    local plug = proc:to_insert ():plugin (0)
    for j = 0, plug:parameter_count () - 1 do
        if plug:parameter_is_control (j) then
            if plug:parameter_is_input (j) and plug:parameter_label (j) == ramp.name then controlIndex = control end
            control = control + 1
        end
    end
    if controlIndex == nil then fail ("the plug-in has no control " .. ramp.name .. " to automate") end

    local region = theRegion (track)
    local start, length = region:position ():samples (), region:length ():samples ()
    -- Ardour 7 keeps a plug-in's lane in musical time and rounds the points
    -- and each evaluation to ticks: at the default 120 bpm a tick is 12.5
    -- frames and the chunks' starts fall between them. At a tempo whose tick
    -- is 16 frames, every chunk starts on a tick.
    local tempo = Session:nominal_sample_rate () * 60 / (Temporal.ticks_per_beat * 16)
    local map = Temporal.TempoMap.write_copy ()
    map:set_tempo (Temporal.Tempo (tempo, tempo, 4), Temporal.timepos_t (0))
    Temporal.TempoMap.update (map)

    -- The plug-in glides a corner that jumps by more than half an octave; the
    -- render's ramp starts at FROM from the plug-in's first block on, so
    -- Ardour's plug-in must hold FROM before the bounce too.
    if not ARDOUR.LuaAPI.set_processor_param (proc, controlIndex, ramp.from) then fail ("cannot set " .. ramp.name) end
    local list, points = ARDOUR.LuaAPI.plugin_automation (proc, controlIndex)
    if list:isnil () then fail ("no automation list for " .. ramp.name) end
    points:add (Temporal.timepos_t (start), ramp.from, false, false)
    points:add (Temporal.timepos_t (start + (length - 1) // ramp.chunk * ramp.chunk), ramp.to, false, false)
    local automatable = proc:to_automatable ()
    for parameter in automatable:all_automatable_params ():iter () do
        local ac = automatable:automation_control (parameter, false)
        if not ac:isnil () and ac:name () == ramp.name then ac:set_automation_state (ARDOUR.AutoState.Play) end
    end

    local left, right = bounceTheRegion (track, proc)
    local reference = readWavData (ramp.reference)
    if #reference ~= 2 * #left then
        fail (string.format ("the automated bounce has %d frames, its reference %d", #left // 4, #reference // 8))
    end
    local peak, most, later = 0, 0, 0
    for i = 0, #left // 4 - 1 do
        for channel, samples in ipairs ({ left, right }) do
            local a = string.unpack ("<f", samples, 4 * i + 1)
            local b = string.unpack ("<f", reference, 8 * i + 4 * (channel - 1) + 1)
            peak, most = math.max (peak, math.abs (b)), math.max (most, math.abs (a - b))
            if i >= ramp.chunk then later = math.max (later, math.abs (a - b)) end
        end
    end
    if peak == 0 then fail ("the automated reference is silent") end
    local function below (difference) return difference > 0 and 20 * math.log (difference / peak, 10) or -math.huge end
    if below (most) > -ramp.decibels or below (later) > -ramp.laterDecibels then
        fail (string.format ("the automated bounce is %.1f dB from its reference (%.1f dB from frame %d on), more than "
                             .. "-%g dB (-%g dB)", below (most), below (later), ramp.chunk, ramp.decibels, ramp.laterDecibels))
    end
    return string.format ("; automated %s within %.1f dB, from frame %d on %.1f dB", ramp.name, below (most), ramp.chunk,
                          below (later))
end

local function check (directory, pluginType, pluginName, referencePath, settings, ramp)
    local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
    backend:set_device_name ("Silence")

    if load_session (directory, "session") == nil then fail ("cannot reopen the session in " .. directory) end

    local track = Session:route_by_name ("Track"):to_track ()
    local proc = track:nth_plugin (0)
    if proc:isnil () then fail ("the reopened session has no plug-in") end

    local controls = parameterControls (proc)
    for _, s in ipairs (settings) do
        local get = lookUp (controls, s.name).get
        local value = get and get ()
        -- Both sides are single precision in the plug-in.
        if get and string.pack ("<f", value) ~= string.pack ("<f", s.value) then
            fail (string.format ("%s came back as %.9g instead of %.9g", s.name, value, s.value))
        end
    end

    -- The filter starts from rest, as a fresh render does.
    local left, right = bounceTheRegion (track, proc)
    local reference, channels = readWavData (referencePath)
    if channels ~= 2 then fail (referencePath .. " is not stereo") end
    if #reference ~= 2 * #left then
        fail (string.format ("the bounce has %d frames, the reference %d", #left // 4, #reference // 8))
    end

    local differing, first = 0, nil
    for i = 0, #left // 4 - 1 do
        local a = left:sub (4 * i + 1, 4 * i + 4) .. right:sub (4 * i + 1, 4 * i + 4)
        if a ~= reference:sub (8 * i + 1, 8 * i + 8) then
            differing = differing + 1
            first = first or i
        end
    end
    if differing > 0 then
        fail (string.format ("%d of %d frames differ from the reference, the first at frame %d",
                             differing, #left // 4, first))
    end
    local automated = ramp and checkRamp (track, proc, ramp) or ""
    print (string.format ("ok: %d frames bit for bit%s", #left // 4, automated))
    close_session ()
end

local phase, directory, typeName, pluginName, wavPath = table.unpack (arg)
local pluginType = ARDOUR.PluginType[typeName or ""]
if wavPath == nil or pluginType == nil or (phase ~= "record" and phase ~= "check") then
    print ("FAIL usage: session.lua record|check SESSION_DIR TYPE NAME WAV SETTING...")
    os.exit (2)
end

local settingTexts, ramp = {}, nil
for i = 6, #arg do
    if arg[i] == "ramp" then
        local name, from, to = string.match (arg[i + 1] or "", "^(.+)=([^=:]+):([^=:]+)$")
        ramp = { name = name, from = tonumber (from), to = tonumber (to), reference = arg[i + 2], decibels = tonumber (arg[i + 3]),
                 laterDecibels = tonumber (arg[i + 4]), chunk = math.tointeger (tonumber (arg[i + 5])) }
        if phase ~= "check" or ramp.from == nil or ramp.to == nil or ramp.reference == nil or ramp.decibels == nil
            or ramp.laterDecibels == nil or ramp.chunk == nil then
            print ("FAIL usage: ramp NAME=FROM:TO RAMP_WAV DB LATER_DB CHUNK, in the check step")
            os.exit (2)
        end
        break
    end
    settingTexts[#settingTexts + 1] = arg[i]
end

local ok, message = pcall (phase == "record" and record or check, directory, pluginType, pluginName, wavPath,
                           parseSettings (settingTexts), ramp)
if not ok then
    print ("FAIL " .. tostring (message))
    os.exit (1)
end
