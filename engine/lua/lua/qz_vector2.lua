-- Vector2: x, y with the arithmetic of the engine's vectors.
local valuetype = require "qz_valuetype"
local sqrt, max, min = math.sqrt, math.max, math.min
local setmetatable, type = setmetatable, type

local Vector2 = Vector2

local function new(x, y) return setmetatable({x = x or 0, y = y or 0}, Vector2) end
local function magnitude(v) return sqrt(v.x * v.x + v.y * v.y) end
local function normalized(v)
    local m = magnitude(v)
    if m > 1e-5 then return new(v.x / m, v.y / m) end
    return new(0, 0)
end

valuetype.define(Vector2, new, {
    magnitude = magnitude,
    sqrMagnitude = function(v) return v.x * v.x + v.y * v.y end,
    normalized = normalized,
}, {
    zero = function() return new(0, 0) end,
    one = function() return new(1, 1) end,
    up = function() return new(0, 1) end,
    down = function() return new(0, -1) end,
    left = function() return new(-1, 0) end,
    right = function() return new(1, 0) end,
})

function Vector2:Set(x, y)
    self.x, self.y = x or 0, y or 0
    return self
end
function Vector2:Get() return self.x, self.y end
function Vector2:Clone() return new(self.x, self.y) end
function Vector2:Magnitude() return magnitude(self) end
function Vector2:SqrMagnitude() return self.x * self.x + self.y * self.y end
function Vector2:Normalize()
    local n = normalized(self)
    self.x, self.y = n.x, n.y
    return self
end

function Vector2.Dot(a, b) return a.x * b.x + a.y * b.y end
function Vector2.Distance(a, b)
    local dx, dy = a.x - b.x, a.y - b.y
    return sqrt(dx * dx + dy * dy)
end
function Vector2.LerpUnclamped(a, b, t) return new(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t) end
function Vector2.Lerp(a, b, t) return Vector2.LerpUnclamped(a, b, max(0, min(1, t))) end
function Vector2.Scale(a, b) return new(a.x * b.x, a.y * b.y) end
function Vector2.Max(a, b) return new(max(a.x, b.x), max(a.y, b.y)) end
function Vector2.Min(a, b) return new(min(a.x, b.x), min(a.y, b.y)) end
function Vector2.Angle(from, to)
    local d = sqrt((from.x * from.x + from.y * from.y) * (to.x * to.x + to.y * to.y))
    if d < 1e-15 then return 0 end
    return math.deg(math.acos(max(-1, min(1, Vector2.Dot(from, to) / d))))
end

Vector2.__add = function(a, b) return new(a.x + b.x, a.y + b.y) end
Vector2.__sub = function(a, b) return new(a.x - b.x, a.y - b.y) end
Vector2.__mul = function(a, b)
    if type(a) == "number" then return new(b.x * a, b.y * a) end
    if type(b) == "number" then return new(a.x * b, a.y * b) end
    return new(a.x * b.x, a.y * b.y)
end
Vector2.__div = function(a, d) return new(a.x / d, a.y / d) end
Vector2.__unm = function(a) return new(-a.x, -a.y) end
Vector2.__eq = function(a, b)
    local dx, dy = a.x - b.x, a.y - b.y
    return dx * dx + dy * dy < 1e-10
end
Vector2.__tostring = function(v) return valuetype.format(v.x, v.y) end

return Vector2
