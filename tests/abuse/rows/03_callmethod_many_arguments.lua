-- Row 3: Util.CallMethod with 4,000 extra arguments, from main and from a coroutine.
-- expect: too many arguments (4000)
-- expect: row 3 coroutine: too many arguments (4000)
-- expect: row 3 few: 200
m = {f = function(...) return select("#", ...) end}

function main()
    local big, few = {}, {}
    for i = 1, 4000 do big[i] = i end
    for i = 1, 200 do few[i] = i end
    local ok, err = pcall(Util.CallMethod, "m", "f", unpack(big))
    Util.Log("row 3 main: " .. tostring(ok) .. " " .. tostring(err))
    coroutine.wrap(function()
        local ok2, err2 = pcall(Util.CallMethod, "m", "f", unpack(big))
        Util.Log("row 3 coroutine: " .. tostring(err2):match("too many arguments %(%d+%)"))
        Util.Log("row 3 few: " .. Util.CallMethod("m", "f", unpack(few))[1])
    end)()
end

local frames = 0
function Update()
    frames = frames + 1
    if frames == 10 then Util.Log("ROW DONE") end
end
