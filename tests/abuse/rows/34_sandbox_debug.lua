-- Row 34: the debug library a script gets: what a traceback needs, nothing that reaches the host's
-- tables, hooks or other objects' metatables. A host function's environment reads as the global table.
-- options: --script-timeout 1
-- expect: row 34 debug: getinfo traceback
-- expect: row 34 traceback: stack traceback:
-- expect: row 34 io env is the global table: true
-- expect-count: 1 the script ran longer than 1 s and was stopped
-- expect: row 34 frames go on
local frames = 0

function main()
    local names = {}
    for k in pairs(debug) do names[#names + 1] = k end
    table.sort(names)
    Util.Log("row 34 debug: " .. table.concat(names, " "))
    Util.Log("row 34 traceback: " .. debug.traceback("here"):match("stack traceback:"))
    -- The io library keeps its default files in its functions' environment; a script replacing them
    -- would have io.write use a number as a FILE*.
    local env = getfenv(io.write)
    Util.Log("row 34 io env is the global table: " .. tostring(env == _G))
    env[2] = 5
    io.write("")
    -- Without sethook the watchdog's hook stays: the endless loop below is stopped.
    pcall(function() debug.sethook() end)
end

function Update()
    frames = frames + 1
    if frames == 5 then while true do end end
    if frames == 30 then
        Util.Log("row 34 frames go on")
        Util.Log("ROW DONE")
    end
end
