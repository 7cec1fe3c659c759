-- Row 22: a script that tries to take the host's hook away (debug.sethook with no arguments, or a hook of
-- its own) and then loops for ever: the watchdog stops the call all the same. Under --debug, where the
-- scripts have the whole debug library; no client attaches.
-- options: --script-timeout 1 --debug 0
-- expect-count: 2 the script ran longer than 1 s and was stopped
-- expect: row 22 frames go on
local frames = 0
local sethook = debug.sethook

function main()
end

function Update()
    frames = frames + 1
    if frames == 3 then
        sethook()
        while true do end
    end
    if frames == 6 then
        sethook(function() end, "l")
        while true do end
    end
    if frames == 10 then
        sethook()
        Util.Log("row 22 frames go on")
        Util.Log("ROW DONE")
    end
end
