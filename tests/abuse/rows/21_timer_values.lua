-- Row 21: the timer service given values that used to hang the frame loop: an interval of 1e-300, NaN or
-- an infinity, a period that is not a number, a time scale of 1e7 for one frame with a 1 ms interval, and
-- a game time made huge; 100,000 events added in one go.
-- expect: row 21 refused 5 of 5
-- expect: TimerManager.Interval must be a finite number of seconds, got nan
-- expect: row 21 fired 100000, ticks after the huge frames 167
-- expect: row 21 frames go on
local timer
local fired, ticks = 0, 0
local frames = 0

function main()
    timer = AppFacade.Instance.MainObject:GetComponent("TimerManager")
    local attempts = {
        function() timer:StartTimer(1e-300) end,
        function() timer.Interval = 0 / 0 end,
        function() timer:StartTimer(math.huge) end,
        function() timer:AddTimerEvent("nan", 0 / 0, function() end) end,
        function() timer:AddTimerEvent("zero", 1e-300, function() end) end,
    }
    local n = 0
    for _, f in ipairs(attempts) do
        local ok, err = pcall(f)
        if not ok then n = n + 1 end
        Util.Log("row 21: " .. tostring(err))
    end
    Util.Log("row 21 refused " .. n .. " of " .. #attempts)
    for i = 1, 100000 do timer:AddTimerEvent("e" .. i, 0.001, function() fired = fired + 1 end, 1) end
    timer:AddTimerEvent("tick", 0.001, function() if frames >= 6 then ticks = ticks + 1 end end)
end

function Update()
    frames = frames + 1
    if frames == 1 then timer:StartTimer(0.001) end
    if frames == 2 then Engine.Time.timeScale = 1e7 end
    if frames == 3 then Engine.Time.timeScale = 1 end
    if frames == 4 then Engine.Time.timeScale = 1e30 end
    if frames == 5 then Engine.Time.timeScale = 1 end
    if frames == 16 then
        Engine.Time.timeScale = 1
        Util.Log("row 21 fired " .. fired .. ", ticks after the huge frames " .. ticks)
        Util.Log("row 21 frames go on")
        Util.Log("ROW DONE")
    end
end
