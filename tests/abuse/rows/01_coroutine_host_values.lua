-- Row 1: values the host keeps for a script, read from inside coroutines (nested too, and many times).
-- frames: 400
-- expect: coroutine checks passed 10002
-- absent: Lua function:
-- absent: coroutine:

local listener, facade
local checks = 0

local function check()
    local d = listener.data
    assert(type(d) == "table" and d.id == 1, "listener data: " .. tostring(d))
    assert(type(listener.onClick) == "function", "listener callback")
    local proxy = facade:RetrieveProxy("abuse.proxy")
    assert(type(proxy) == "table" and proxy.coins == 1200, "proxy: " .. tostring(proxy))
    local n = Engine.Mvc.Notification.New("abuse.note", {level = 3})
    assert(type(n.Body) == "table" and n.Body.level == 3, "notification body")
    local r = Util.CallMethod("abusemod", "make", 2)
    assert(type(r) == "table" and type(r[1]) == "table" and r[1].v == 4, "call result")
    checks = checks + 1
end

abusemod = {make = function(x) return {v = x * 2} end}

function main()
    facade = AppFacade.Instance
    listener = LuaListener.Get(Engine.GameObject.CreateUI("x"), {id = 1})
    listener.onClick = function(go, data) return data end
    facade:RegisterProxy("abuse.proxy", {coins = 1200})
    coroutine.start(function()
        check()
        coroutine.wrap(function() coroutine.wrap(check)() end)()
        coroutine.step()
        for i = 1, 10000 do check() end
        Util.Log("coroutine checks passed " .. checks)
    end)
end

local frames = 0
function Update()
    frames = frames + 1
    if frames == 20 then Util.Log("ROW DONE") end
end
