-- Row 2: Util.CallMethod from inside a coroutine, where the called function returns a table.
-- expect: row 2 results 7 second
m = {f = function() return {v = 7}, "second" end}

function main()
    coroutine.start(function()
        local r = Util.CallMethod("m", "f")
        local inner = coroutine.wrap(function() return Util.CallMethod("m", "f") end)()
        assert(r[1].v == 7 and inner[1].v == 7)
        Util.Log("row 2 results " .. r[1].v .. " " .. r[2])
    end)
end

local frames = 0
function Update()
    frames = frames + 1
    if frames == 10 then Util.Log("ROW DONE") end
end
