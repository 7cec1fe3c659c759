-- Rect: x, y (the lower-left corner), width, height.
local valuetype = require "qz_valuetype"
local setmetatable = setmetatable

local Rect = Rect

local function new(x, y, width, height)
    return setmetatable({x = x or 0, y = y or 0, width = width or 0, height = height or 0}, Rect)
end

valuetype.define(Rect, new, {
    xMin = function(r) return r.x end,
    yMin = function(r) return r.y end,
    xMax = function(r) return r.x + r.width end,
    yMax = function(r) return r.y + r.height end,
    center = function(r) return Vector2.New(r.x + r.width / 2, r.y + r.height / 2) end,
    size = function(r) return Vector2.New(r.width, r.height) end,
    position = function(r) return Vector2.New(r.x, r.y) end,
}, {
    zero = function() return new(0, 0, 0, 0) end,
})

function Rect:Clone() return new(self.x, self.y, self.width, self.height) end
function Rect:Contains(p) return p.x >= self.x and p.x < self.x + self.width and p.y >= self.y and p.y < self.y + self.height end
function Rect:Overlaps(o)
    return o.x + o.width > self.x and o.x < self.x + self.width and o.y + o.height > self.y and o.y < self.y + self.height
end

Rect.__eq = function(a, b) return a.x == b.x and a.y == b.y and a.width == b.width and a.height == b.height end
Rect.__tostring = function(r) return "Rect" .. valuetype.format(r.x, r.y, r.width, r.height) end

return Rect
