-- Row 18: Box2D given what it asserts on or what poisons its world: a mass of math.huge, a radius of 1e30,
-- an offset of 1e300, positions, velocities, forces and gravity that are not numbers or absurd. None
-- reaches Box2D; a ball made afterwards falls, and the absurd balls stay numbers.
-- frames: 420
-- expect: row 18 fresh ball fell: true
-- expect: row 18 every body is finite: true
local bodies = {}

local function ball(name, x, y)
    local go = Engine.GameObject.New(name)
    go.transform.position = Vector3.New(x, y, 0)
    local rb = go:AddComponent("Rigidbody2D")
    local collider = go:AddComponent("CircleCollider2D")
    collider.radius = 10
    bodies[#bodies + 1] = go
    return go, rb, collider
end

local function try(what, f)
    local ok, err = pcall(f)
    Util.Log("row 18 " .. what .. ": " .. tostring(ok) .. " " .. tostring(err))
end

function main()
    local _, heavy = ball("heavy", 0, 0)
    try("mass", function() heavy.mass = math.huge end)
    try("mass nan", function() heavy.mass = 0 / 0 end)
    try("mass huge", function() heavy.mass = 3e38 end)
    local _, _, wide = ball("wide", 100, 0)
    try("radius", function() wide.radius = 1e30 end)
    local _, _, shifted = ball("shifted", 200, 0)
    try("offset", function() shifted.offset = Vector2.New(1e300, 0) end)
    try("offset big", function() shifted.offset = Vector2.New(3e38, -3e38) end)
    local spoiled, fast = ball("spoiled", 300, 0)
    try("position nan", function() spoiled.transform.position = Vector3.New(0 / 0, 0, 0) end)
    try("velocity inf", function() fast.velocity = Vector2.New(math.huge, 0) end)
    try("velocity big", function() fast.velocity = Vector2.New(3e38, 3e38) end)
    try("force", function() fast:AddForce(Vector2.New(3e38, 3e38)) end)
    try("torque", function() fast:AddTorque(3e38) end)
    local _, tiny = ball("tiny", 400, 0)
    try("gravity scale", function() tiny.gravityScale = 3e38 end)
    try("drag", function() tiny.drag = 0 / 0 end)
    local _, _, dense = ball("dense", 500, 0)
    try("density", function() dense.density = 3e38 end)
    try("friction", function() dense.friction = 0 / 0 end)
    local _, _, scaled = ball("scaled", 600, 0)
    try("scale", function() scaled.transform.localScale = Vector3.New(3e38, 3e38, 1) end)
end

local frames = 0
local fresh
function Update()
    frames = frames + 1
    if frames == 60 then fresh = ball("fresh", -300, 0) end
    if frames == 120 then
        local y = fresh.transform.position.y
        Util.Log("row 18 fresh ball fell: " .. tostring(y == y and y < -10))
        local finite = true
        for _, go in ipairs(bodies) do
            local p = go.transform.position
            if not (p.x == p.x and p.y == p.y and math.abs(p.x) < math.huge and math.abs(p.y) < math.huge) then
                finite = false
                Util.Log("row 18 not finite: " .. go.name .. " " .. tostring(p.x) .. " " .. tostring(p.y))
            end
        end
        Util.Log("row 18 every body is finite: " .. tostring(finite))
        Util.Log("ROW DONE")
    end
end
