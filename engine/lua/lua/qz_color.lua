-- Color: r, g, b, a in 0..1.
local valuetype = require "qz_valuetype"
local max, min = math.max, math.min
local setmetatable, type = setmetatable, type

local Color = Color

local function new(r, g, b, a) return setmetatable({r = r or 0, g = g or 0, b = b or 0, a = a or 1}, Color) end

valuetype.define(Color, new, {
    grayscale = function(c) return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b end,
}, {
    white = function() return new(1, 1, 1, 1) end,
    black = function() return new(0, 0, 0, 1) end,
    clear = function() return new(0, 0, 0, 0) end,
    red = function() return new(1, 0, 0, 1) end,
    green = function() return new(0, 1, 0, 1) end,
    blue = function() return new(0, 0, 1, 1) end,
    yellow = function() return new(1, 0.92156863, 0.015686275, 1) end,
    gray = function() return new(0.5, 0.5, 0.5, 1) end,
})

function Color:Clone() return new(self.r, self.g, self.b, self.a) end
function Color.LerpUnclamped(x, y, t)
    return new(x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t)
end
function Color.Lerp(x, y, t) return Color.LerpUnclamped(x, y, max(0, min(1, t))) end

Color.__add = function(x, y) return new(x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a) end
Color.__sub = function(x, y) return new(x.r - y.r, x.g - y.g, x.b - y.b, x.a - y.a) end
Color.__mul = function(x, y)
    if type(x) == "number" then x, y = y, x end
    if type(y) == "number" then return new(x.r * y, x.g * y, x.b * y, x.a * y) end
    return new(x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a)
end
Color.__div = function(x, d) return new(x.r / d, x.g / d, x.b / d, x.a / d) end
Color.__eq = function(x, y)
    local dr, dg, db, da = x.r - y.r, x.g - y.g, x.b - y.b, x.a - y.a
    return dr * dr + dg * dg + db * db + da * da < 1e-10
end
Color.__tostring = function(c) return "RGBA" .. valuetype.format(c.r, c.g, c.b, c.a) end

return Color
