-- Row 4: finalisers that raise, collected while the host pushes callback arguments (a Vector3 tween).
-- frames: 500
-- expect: row 4 tween frames
local calls = 0

local function litter()
    for i = 1, 300 do getmetatable(newproxy(true)).__gc = function() error("finaliser boom") end end
end

function main()
    local value = Vector3.New(0, 0, 0)
    Engine.Tweening.DOTween.To(function() return value end, function(v) value = v calls = calls + 1 end,
        Vector3.New(10, 20, 30), 3)
end

-- A finaliser may raise at any allocation of the script's own, where it is a script error: the line is
-- written under pcall, tried until no finaliser cuts it short.
local function logCalls() Util.Log("row 4 tween frames " .. calls) end

local frames = 0
function Update()
    frames = frames + 1
    pcall(litter)
    if frames == 60 then repeat until pcall(logCalls) end
    if frames == 70 then Util.Log("ROW DONE") end
end
