-- Row 20: values the host used to take silently: time-outs that are not numbers, finite numbers beyond a
-- float's range, path-finder points near +-2^31, a 14-byte map text asking for a 16384 x 16384 grid, a
-- padded string of 2^31 characters, list pitches that overflow an int32.
-- setting: scriptmemory="64"
-- expect: row 20 refused 12 of 12
-- expect: ConnectTimeout must be a number of seconds above 0 and at most 300, got nan
-- expect: (1e+39 is out of the float range)
-- expect: Vector3.x = 1e+39 is out of the float range
-- expect: AStar: line 1: the grid of 16384 x 16384 cells needs
-- expect: more than the 64 MiB a script may have the host allocate
-- expect: row 20 kept: 5 2 3.4028234663852886e+38
-- expect: row 20 far points: 2147483647 2147483647 0
-- expect: row 20 elastic slot: -2.1474836e+09
-- absent: row 20 allowed
function main()
    local net = LuaHelper.GetNetManager()
    local buffer = ByteBuffer.New()
    local go = Engine.GameObject.New("target")
    local attempts = {
        {"ConnectTimeout nan", function() net.ConnectTimeout = 0 / 0 end},
        {"ConnectTimeout inf", function() net.ConnectTimeout = math.huge end},
        {"ConnectTimeout 0", function() net.ConnectTimeout = 0 end},
        {"ReplyWait inf", function() net.ReplyWait = math.huge end},
        {"ReplyWait negative", function() net.ReplyWait = -1 end},
        {"WriteFloat", function() buffer:WriteFloat(1e39) end},
        {"WriteFloat negative", function() buffer:WriteFloat(-1e300) end},
        {"Vector3", function() go.transform.position = Vector3.New(1e39, 0, 0) end},
        {"float field", function() go:AddComponent("CircleCollider2D").radius = 1e39 end},
        {"AStar", function() AStar.New("16384,16384") end},
        {"PadLeft", function() Util.PadLeft("x", "y", 2147483647) end},
        {"PadRight", function() Util.PadRight("x", "\228\184\173", 2147483647) end},
    }
    local n = 0
    for _, a in ipairs(attempts) do
        local ok, err = pcall(a[2])
        if ok then Util.Log("row 20 allowed: " .. a[1]) else n = n + 1 end
        Util.Log("row 20 " .. a[1] .. ": " .. tostring(err))
    end
    Util.Log("row 20 refused " .. n .. " of " .. #attempts)
    buffer:WriteFloat(3.4028234663852886e38)
    local back = ByteBuffer.New(buffer:ToBytes()):ReadFloat()
    Util.Log(string.format("row 20 kept: %g %g %.17g", net.ConnectTimeout, net.ReplyWait, back))

    -- The path finder's distances are 64-bit sums capped at the largest int32.
    local far = AStarPoint.New(2147483647, -2147483648)
    local other = AStarPoint.New(-2147483648, 2147483647)
    local map = AStar.New("3,3\n1,1,1\n1,1,1\n1,1,1")
    local path = map:FindPath(map:RandomCanRun(), far)
    Util.Log("row 20 far points: " .. far:Distance(other) .. " " .. other:Distance(AStarPoint.New(0, 0)) .. " " .. #path)

    -- The elastic list (reached through reflection, as it is hidden) with a width of 2^31 - 1.
    local listType = LuaHelper.GetType("QZ_Game.QZElasticList")
    local list = Engine.GameObject.New("list"):AddComponent(listType)
    local child = Engine.GameObject.New("child").transform
    local second = Engine.GameObject.New("second").transform
    reflection.getmethod(listType, "AddToStart")(list, {child, second}, 2147483647, true)
    Util.Log(string.format("row 20 elastic slot: %.8g", second.localPosition.x))
end

local frames = 0
function Update()
    frames = frames + 1
    if frames == 10 then Util.Log("ROW DONE") end
end
