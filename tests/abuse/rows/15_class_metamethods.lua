-- Row 15: a class table's own metamethods (the static members' __index and __newindex) called by hand
-- with a number, a string, a userdata or another table instead of the class table.
-- expect: row 15 refused 12 of 12
-- expect: class table expected, got number
-- expect: row 15 class still works: true
function main()
    local mt = getmetatable(Engine.GameObject)
    local refused, n = 0, 0
    for _, self in ipairs({5, "text", newproxy(), Engine.GameObject.New("x"), io.stdout, coroutine.create(function() end)}) do
        for _, f in ipairs({function() return mt.__index(self, "Find") end,
                            function() mt.__newindex(self, "helper", 1) end}) do
            n = n + 1
            local ok, err = pcall(f)
            if not ok then refused = refused + 1 end
            Util.Log("row 15: " .. tostring(err))
        end
    end
    Util.Log("row 15 refused " .. refused .. " of " .. n)
    -- Another table is written as any table would be.
    local t = {}
    mt.__newindex(t, "x", 1)
    Util.Log("row 15 class still works: " .. tostring(Engine.GameObject.Find("x") ~= nil and t.x == 1))
end

local frames = 0
function Update()
    frames = frames + 1
    if frames == 10 then Util.Log("ROW DONE") end
end
