-- Row 13: GameManager:ExitGame() twice in one frame (a double-tapped "back to title").
-- frames: 900
-- expect-once: Exit Game...
-- expect-once: a restart is already under way; joining it
-- expect-count: 2 Register lua type cost time
-- expect-count: 2 row 13 started
-- absent: Startup stopped
function main()
    Util.Log("row 13 started")
    if Engine.PlayerPrefs.GetInt("abuse.restarted", 0) == 0 then
        Engine.PlayerPrefs.SetInt("abuse.restarted", 1)
        local game = AppFacade.Instance.MainObject:GetComponent("GameManager")
        game:ExitGame()
        game:ExitGame()
    else
        DONE = true
    end
end

local frames = 0
function Update()
    frames = frames + 1
    if DONE and frames == 10 then Util.Log("ROW DONE") end
end
