-- The plumbing shared by the value types (Vector2, Vector3, Vector4, Quaternion, Color, Rect).
--
-- The host made each type's table before this script ran and recognises values by that table being their
-- metatable, so values must be made by T.New (or T(...)) and the operators, never by hand. A type has:
--   methods      plain functions in T, called v:Method() or T.Method(v)
--   getters      computed fields read as v.name (v.magnitude)
--   statics      fresh constants read as T.name (Vector3.zero): a new value each time, so changing one
--                never changes the constant
local rawget, setmetatable = rawget, setmetatable

local valuetype = {}

function valuetype.define(T, new, getters, statics)
    T.New = new
    T.__index = function(v, key)
        local m = rawget(T, key)
        if m ~= nil then return m end
        local g = getters[key]
        if g then return g(v) end
        return nil
    end
    setmetatable(T, {
        __call = function(_, ...) return new(...) end,
        __index = function(_, key)
            local s = statics[key]
            if s then return s() end
            return nil
        end,
    })
    return T
end

-- Float formatting as the engine writes vectors: one decimal.
function valuetype.format(...)
    local parts = {}
    for i = 1, select("#", ...) do parts[i] = string.format("%.1f", (select(i, ...))) end
    return "(" .. table.concat(parts, ", ") .. ")"
end

return valuetype
