-- Row 14, for a shipped game: the watchdog set by the game's Setting.xml, a loop in LateUpdate.
-- setting: scripttimeout="1"
-- expect-count: 1 the script ran longer than 1 s and was stopped (in function <main.lua:
-- expect: row 14b frames go on
function main() end

local frames = 0
function LateUpdate()
    frames = frames + 1
    if frames == 3 then while true do end end
end

function Update()
    if frames == 30 then
        Util.Log("row 14b frames go on")
        Util.Log("ROW DONE")
    end
end
