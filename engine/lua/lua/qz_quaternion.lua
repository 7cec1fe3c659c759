-- Quaternion: rotations as unit quaternions, with the engine's conventions: Euler angles in degrees,
-- applied z, then x, then y; eulerAngles gives each in [0, 360).
local valuetype = require "qz_valuetype"
local sqrt, sin, cos, asin, acos, atan2, abs = math.sqrt, math.sin, math.cos, math.asin, math.acos, math.atan2, math.abs
local rad, deg, max, min, pi = math.rad, math.deg, math.max, math.min, math.pi
local setmetatable, getmetatable, type = setmetatable, getmetatable, type

local Quaternion = Quaternion

local function new(x, y, z, w) return setmetatable({x = x or 0, y = y or 0, z = z or 0, w = w or 1}, Quaternion) end

local function mul(a, b)
    return new(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
               a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
               a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x,
               a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z)
end

local function repeat360(d)
    local r = math.fmod(d, 360)
    if r < 0 then r = r + 360 end
    return r
end

local function eulerAngles(q)
    local x, y, z, w = q.x, q.y, q.z, q.w
    local m12 = 2 * (y * z - w * x)
    local ex, ey, ez
    if abs(m12) < 0.999999 then
        ex = asin(-m12)
        ey = atan2(2 * (x * z + w * y), 1 - 2 * (x * x + y * y))
        ez = atan2(2 * (x * y + w * z), 1 - 2 * (x * x + z * z))
    else
        -- Looking straight up or down: z folds into y.
        ex = m12 < 0 and pi / 2 or -pi / 2
        ey = atan2(-2 * (x * z - w * y), 1 - 2 * (y * y + z * z))
        ez = 0
    end
    return Vector3.New(repeat360(deg(ex)), repeat360(deg(ey)), repeat360(deg(ez)))
end

local function normalized(q)
    local n = sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w)
    if n < 1e-20 then return new(0, 0, 0, 1) end
    return new(q.x / n, q.y / n, q.z / n, q.w / n)
end

valuetype.define(Quaternion, new, {
    eulerAngles = eulerAngles,
    normalized = normalized,
}, {
    identity = function() return new(0, 0, 0, 1) end,
})

function Quaternion:Clone() return new(self.x, self.y, self.z, self.w) end
function Quaternion:Set(x, y, z, w)
    self.x, self.y, self.z, self.w = x or 0, y or 0, z or 0, w or 1
    return self
end
function Quaternion:Normalize()
    local n = normalized(self)
    self.x, self.y, self.z, self.w = n.x, n.y, n.z, n.w
    return self
end
function Quaternion:ToEulerAngles() return eulerAngles(self) end

function Quaternion.AngleAxis(degrees, axis)
    local n = axis.normalized
    local h = rad(degrees) * 0.5
    local s = sin(h)
    return new(n.x * s, n.y * s, n.z * s, cos(h))
end

-- Euler(x, y, z) or Euler(v).
function Quaternion.Euler(x, y, z)
    if type(x) == "table" then x, y, z = x.x, x.y, x.z end
    local qy = Quaternion.AngleAxis(y or 0, Vector3.New(0, 1, 0))
    local qx = Quaternion.AngleAxis(x or 0, Vector3.New(1, 0, 0))
    local qz = Quaternion.AngleAxis(z or 0, Vector3.New(0, 0, 1))
    return mul(mul(qy, qx), qz)
end

function Quaternion.Inverse(q)
    local n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w
    if n < 1e-20 then return new(0, 0, 0, 1) end
    return new(-q.x / n, -q.y / n, -q.z / n, q.w / n)
end
function Quaternion.Dot(a, b) return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w end
function Quaternion.Angle(a, b)
    local d = abs(Quaternion.Dot(a, b))
    if d >= 1 then return 0 end
    return 2 * deg(acos(d))
end
function Quaternion.Slerp(a, b, t)
    t = max(0, min(1, t))
    local d = Quaternion.Dot(a, b)
    if d < 0 then
        b = new(-b.x, -b.y, -b.z, -b.w)
        d = -d
    end
    if d > 0.9995 then
        return normalized(new(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t))
    end
    local th = acos(d)
    local s = sin(th)
    local wa, wb = sin((1 - t) * th) / s, sin(t * th) / s
    return new(a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb)
end
Quaternion.Lerp = Quaternion.Slerp

-- q * q composes rotations; q * v rotates a Vector3.
Quaternion.__mul = function(a, b)
    if getmetatable(b) == Quaternion then return mul(a, b) end
    local ux, uy, uz = a.x, a.y, a.z
    local tx, ty, tz = 2 * (uy * b.z - uz * b.y), 2 * (uz * b.x - ux * b.z), 2 * (ux * b.y - uy * b.x)
    return Vector3.New(b.x + tx * a.w + (uy * tz - uz * ty),
                       b.y + ty * a.w + (uz * tx - ux * tz),
                       b.z + tz * a.w + (ux * ty - uy * tx))
end
-- The same rotation (q and -q included) within a small tolerance.
Quaternion.__eq = function(a, b) return abs(Quaternion.Dot(a, b)) > 1 - 1e-6 end
Quaternion.__tostring = function(q) return valuetype.format(q.x, q.y, q.z, q.w) end

return Quaternion
