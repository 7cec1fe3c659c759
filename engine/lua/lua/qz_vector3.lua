-- Vector3: x, y, z with the arithmetic of the engine's vectors.
local valuetype = require "qz_valuetype"
local sqrt, acos, max, min, deg = math.sqrt, math.acos, math.max, math.min, math.deg
local setmetatable, type = setmetatable, type

local Vector3 = Vector3

local function new(x, y, z)
    return setmetatable({x = x or 0, y = y or 0, z = z or 0}, Vector3)
end

local function sqrMagnitude(v) return v.x * v.x + v.y * v.y + v.z * v.z end
local function magnitude(v) return sqrt(v.x * v.x + v.y * v.y + v.z * v.z) end
local function normalized(v)
    local m = magnitude(v)
    if m > 1e-5 then return new(v.x / m, v.y / m, v.z / m) end
    return new(0, 0, 0)
end

valuetype.define(Vector3, new, {
    magnitude = magnitude,
    sqrMagnitude = sqrMagnitude,
    normalized = normalized,
}, {
    zero = function() return new(0, 0, 0) end,
    one = function() return new(1, 1, 1) end,
    up = function() return new(0, 1, 0) end,
    down = function() return new(0, -1, 0) end,
    left = function() return new(-1, 0, 0) end,
    right = function() return new(1, 0, 0) end,
    forward = function() return new(0, 0, 1) end,
    back = function() return new(0, 0, -1) end,
})

function Vector3:Set(x, y, z)
    self.x, self.y, self.z = x or 0, y or 0, z or 0
    return self
end
function Vector3:Get() return self.x, self.y, self.z end
function Vector3:Clone() return new(self.x, self.y, self.z) end
function Vector3:Magnitude() return magnitude(self) end
function Vector3:SqrMagnitude() return sqrMagnitude(self) end
-- In place, like the engine's Normalize().
function Vector3:Normalize()
    local n = normalized(self)
    self.x, self.y, self.z = n.x, n.y, n.z
    return self
end

function Vector3.Dot(a, b) return a.x * b.x + a.y * b.y + a.z * b.z end
function Vector3.Cross(a, b)
    return new(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x)
end
function Vector3.Distance(a, b)
    local dx, dy, dz = a.x - b.x, a.y - b.y, a.z - b.z
    return sqrt(dx * dx + dy * dy + dz * dz)
end
function Vector3.LerpUnclamped(a, b, t)
    return new(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t)
end
function Vector3.Lerp(a, b, t) return Vector3.LerpUnclamped(a, b, max(0, min(1, t))) end
function Vector3.Scale(a, b) return new(a.x * b.x, a.y * b.y, a.z * b.z) end
function Vector3.Max(a, b) return new(max(a.x, b.x), max(a.y, b.y), max(a.z, b.z)) end
function Vector3.Min(a, b) return new(min(a.x, b.x), min(a.y, b.y), min(a.z, b.z)) end
-- Unsigned angle in degrees; 0 when either vector is zero.
function Vector3.Angle(from, to)
    local d = sqrt(sqrMagnitude(from) * sqrMagnitude(to))
    if d < 1e-15 then return 0 end
    return deg(acos(max(-1, min(1, Vector3.Dot(from, to) / d))))
end
function Vector3.ClampMagnitude(v, maxLength)
    local m = magnitude(v)
    if m > maxLength and m > 0 then return v * (maxLength / m) end
    return v:Clone()
end
function Vector3.MoveTowards(current, target, maxDelta)
    local d = target - current
    local m = magnitude(d)
    if m <= maxDelta or m < 1e-15 then return target:Clone() end
    return current + d * (maxDelta / m)
end
function Vector3.Project(v, onNormal)
    local s = sqrMagnitude(onNormal)
    if s < 1e-15 then return new(0, 0, 0) end
    return onNormal * (Vector3.Dot(v, onNormal) / s)
end

Vector3.__add = function(a, b) return new(a.x + b.x, a.y + b.y, a.z + b.z) end
Vector3.__sub = function(a, b) return new(a.x - b.x, a.y - b.y, a.z - b.z) end
Vector3.__mul = function(a, b)
    if type(a) == "number" then return new(b.x * a, b.y * a, b.z * a) end
    if type(b) == "number" then return new(a.x * b, a.y * b, a.z * b) end
    return new(a.x * b.x, a.y * b.y, a.z * b.z)
end
Vector3.__div = function(a, d) return new(a.x / d, a.y / d, a.z / d) end
Vector3.__unm = function(a) return new(-a.x, -a.y, -a.z) end
-- Equal within a small tolerance, as engine vectors compare.
Vector3.__eq = function(a, b)
    local dx, dy, dz = a.x - b.x, a.y - b.y, a.z - b.z
    return dx * dx + dy * dy + dz * dz < 1e-10
end
Vector3.__tostring = function(v) return valuetype.format(v.x, v.y, v.z) end

return Vector3
