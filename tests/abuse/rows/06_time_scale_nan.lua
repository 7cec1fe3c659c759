-- Row 6: timeScale set to NaN for one frame, then 1 again; rows 7: infinities and a huge finite scale.
-- expect: Time.timeScale must be a finite number of 0 or more, got nan
-- expect: Time.timeScale must be a finite number of 0 or more, got inf
-- expect: row 6 time is finite
-- absent: -nan
local frames = 0
function main() end
function Update()
    frames = frames + 1
    if frames == 2 then
        for _, v in ipairs({0 / 0, math.huge, 1e39, -math.huge, -1}) do
            local ok, err = pcall(function() Engine.Time.timeScale = v end)
            Util.Log("row 6: " .. tostring(err))
        end
    elseif frames == 3 then
        Engine.Time.timeScale = 1e30
    elseif frames == 4 then
        Engine.Time.timeScale = 1
    elseif frames == 10 then
        local t = Engine.Time.time
        if t == t and t < math.huge then Util.Log("row 6 time is finite") end
        Util.Log("ROW DONE")
    end
end
