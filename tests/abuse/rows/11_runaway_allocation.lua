-- Row 11: a runaway allocation (string.rep towards 16 GiB) under a cap on the scripts' memory.
-- setting: scriptmemory="256"
-- expect: row 11 main: not enough memory
-- expect: row 11 coroutine: not enough memory
-- expect: row 11 after: 2
function main()
    local ok, err = pcall(string.rep, string.rep("x", 2 ^ 20), 2 ^ 14)
    Util.Log("row 11 main: " .. tostring(err))
    coroutine.wrap(function()
        local t = {}
        local ok2, err2 = pcall(function() for i = 1, 1e9 do t[i] = {i, i, i, i, i, i, i, i} end end)
        -- Lua 5.1 does not collect before it reports a memory error: the garbage goes first, or even
        -- building the log line below has no room.
        t = nil
        collectgarbage()
        Util.Log("row 11 coroutine: " .. tostring(err2))
    end)()
    collectgarbage()
end

local frames = 0
function Update()
    frames = frames + 1
    if frames == 10 then
        Util.Log("row 11 after: " .. (1 + 1))
        Util.Log("ROW DONE")
    end
end
