-- Row 17: a restart (GameManager:ExitGame, LuaManager:Restart, LuaManager:Close) started from finalisers
-- that run while the restart flow closes the state and while the host shuts down, and from a timer that
-- keeps firing across the restart's close.
-- launches: 2
-- frames: 900
-- expect-count: 3 row 17 started
-- expect-once: Exit Game...
-- expect-count: 2 row 17 after the restart
-- absent: Startup stopped
local main_object = AppFacade.Instance.MainObject

local function restartFromFinaliser(tag)
    local p = newproxy(true)
    getmetatable(p).__gc = function()
        local game = main_object:GetComponent("GameManager")
        local lua = main_object:GetComponent("LuaManager")
        local timer = main_object:GetComponent("TimerManager")
        for _, f in ipairs({function() game:ExitGame() end, function() lua:Restart() end,
                            function() lua:Close() end,
                            function() timer:AddTimerEvent("late " .. tag, 0.1, function() lua:Restart() end) end}) do
            pcall(f)
        end
    end
    return p
end

function main()
    Util.Log("row 17 started")
    keep = {restartFromFinaliser("a"), restartFromFinaliser("b")}
    if Engine.PlayerPrefs.GetInt("abuse.restarted", 0) == 0 then
        Engine.PlayerPrefs.SetInt("abuse.restarted", 1)
        Engine.PlayerPrefs.Save()
        local timer = main_object:GetComponent("TimerManager")
        timer:StartTimer(0.02)
        timer:AddTimerEvent("across", 0.02, function()
            pcall(function() main_object:GetComponent("LuaManager"):Close() end)
            main_object:GetComponent("GameManager"):ExitGame()
        end)
        main_object:GetComponent("GameManager"):ExitGame()
    else
        Util.Log("row 17 after the restart")
        DONE = true
    end
end

local frames = 0
function Update()
    frames = frames + 1
    if DONE and frames == 10 then Util.Log("ROW DONE") end
end
