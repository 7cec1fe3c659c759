-- Vector4: x, y, z, w; the host's four-float value.
local valuetype = require "qz_valuetype"
local setmetatable, type = setmetatable, type

local Vector4 = Vector4

local function new(x, y, z, w) return setmetatable({x = x or 0, y = y or 0, z = z or 0, w = w or 0}, Vector4) end

valuetype.define(Vector4, new, {}, {
    zero = function() return new(0, 0, 0, 0) end,
    one = function() return new(1, 1, 1, 1) end,
})

function Vector4:Clone() return new(self.x, self.y, self.z, self.w) end
function Vector4.Dot(a, b) return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w end

Vector4.__add = function(a, b) return new(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w) end
Vector4.__sub = function(a, b) return new(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w) end
Vector4.__mul = function(a, b)
    if type(a) == "number" then a, b = b, a end
    return new(a.x * b, a.y * b, a.z * b, a.w * b)
end
Vector4.__div = function(a, d) return new(a.x / d, a.y / d, a.z / d, a.w / d) end
Vector4.__unm = function(a) return new(-a.x, -a.y, -a.z, -a.w) end
Vector4.__eq = function(a, b)
    local dx, dy, dz, dw = a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w
    return dx * dx + dy * dy + dz * dz + dw * dw < 1e-10
end
Vector4.__tostring = function(v) return valuetype.format(v.x, v.y, v.z, v.w) end

return Vector4
