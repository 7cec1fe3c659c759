-- class(name, base): a table-based class with single inheritance.
--   local View = class("View")
--   function View:ctor(name) self.name = name end
--   local Panel = class("Panel", View)
--   function Panel:ctor(name, size) Panel.super.ctor(self, name) self.size = size end
--   local p = Panel.new("main", 3)       -- also Panel("main", 3)
-- Instances answer is_a(cls); tostring shows the class name.
local setmetatable, getmetatable, rawget = setmetatable, getmetatable, rawget

local function is_a(self, cls)
    local c = getmetatable(self)
    while c do
        if c == cls then return true end
        c = rawget(c, "super")
    end
    return false
end

function class(name, base)
    local cls = {}
    cls.__cname = name
    cls.__index = cls
    cls.__tostring = function(self) return "instance of " .. name end
    cls.super = base
    cls.is_a = is_a
    cls.new = function(...)
        local instance = setmetatable({}, cls)
        if instance.ctor then instance:ctor(...) end
        return instance
    end
    return setmetatable(cls, {
        __index = base,
        __call = function(_, ...) return cls.new(...) end,
        __tostring = function() return "class " .. name end,
    })
end

-- A read-only view of t: writes raise an error.
function readonly(t)
    return setmetatable({}, {
        __index = t,
        __newindex = function(_, k) error("attempt to change the read-only field '" .. tostring(k) .. "'", 2) end,
    })
end
