-- Row 14c: a script asks for LuaJIT's compiler back (jit.on) and then loops for ever in code hot enough to
-- be compiled: the watchdog stops it all the same (on Lua 5.1 there is no jit table; the loops are the same).
-- options: --script-timeout 1
-- expect-count: 2 the script ran longer than 1 s and was stopped
-- expect: row 14c frames go on
local frames = 0

local function count(n)
    local x = 0
    while x ~= n do x = x + 1 end
    return x
end

function main()
    if jit then jit.on() end
    count(100000)
end

function Update()
    frames = frames + 1
    if frames == 3 then
        if jit then jit.on(true) jit.flush() end
        count(-1)
    end
    if frames == 6 then count(-1) end
    if frames == 30 then
        Util.Log("row 14c frames go on")
        Util.Log("ROW DONE")
    end
end
