-- Row 14: endless loops in Update, in a callback and in a coroutine the host resumes, under the watchdog.
-- options: --script-timeout 1
-- expect: the script ran longer than 1 s and was stopped
-- expect-count: 3 the script ran longer than 1 s and was stopped
-- expect: row 14 frames go on
local frames = 0

function main()
    coroutine.start(function()
        coroutine.step()
        while true do end
    end)
    local listener = LuaListener.Get(Engine.GameObject.CreateUI("x"), {id = 1})
    Engine.Tweening.DOTween.To(function() return 0 end, function(v) if frames == 20 then while true do pcall(function() while true do end end) end end end, 1, 2)
end

function Update()
    frames = frames + 1
    if frames == 5 then while true do end end
    if frames == 60 then
        Util.Log("row 14 frames go on")
        Util.Log("ROW DONE")
    end
end
