-- Row 19: 20,000 dynamic bodies piled on a floor, then a time scale of 1000: the world simulates its
-- cap of bodies and a frame moves a bounded number of them, so frames go on (the watchdog never sees host
-- work); the bodies beyond the cap wait switched off.
-- frames: 420
-- expect-count: 1 Physics2D: the world holds 1024 bodies, its most
-- expect-count: 1 Physics2D: a frame moves at most 8192 bodies in all
-- expect: row 19 frames go on, the first ball fell: true, the last waits: true
local first, last
function main()
    local floor = Engine.GameObject.New("floor")
    floor.transform.position = Vector3.New(0, -500, 0)
    floor:AddComponent("BoxCollider2D").size = Vector2.New(4000, 20)
    for i = 1, 20000 do
        local go = Engine.GameObject.New("ball " .. i)
        go.transform.position = Vector3.New((i % 100) * 22 - 1100, math.floor(i / 100) * 22, 0)
        go:AddComponent("Rigidbody2D")
        go:AddComponent("CircleCollider2D").radius = 10
        if i == 1 then first = go end
        last = go
    end
end

local frames = 0
function Update()
    frames = frames + 1
    if frames == 30 then Engine.Time.timeScale = 1000 end
    if frames == 33 then Engine.Time.timeScale = 1 end
    if frames == 60 then
        Util.Log("row 19 frames go on, the first ball fell: " .. tostring(first.transform.position.y < -100) ..
                 ", the last waits: " .. tostring(last.transform.position.y == math.floor(20000 / 100) * 22))
        Util.Log("ROW DONE")
    end
end
