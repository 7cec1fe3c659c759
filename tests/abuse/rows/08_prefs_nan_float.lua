-- Row 8: Engine.PlayerPrefs.SetFloat with NaN, then Save; the next launch keeps every other key.
-- launches: 2
-- expect: row 8 second launch: coins 1200 progress 3-2 volume 0.5
-- absent: corrupt
function main()
    if Engine.PlayerPrefs.GetInt("coins", 0) == 0 then
        Engine.PlayerPrefs.SetInt("coins", 1200)
        Engine.PlayerPrefs.SetString("progress", "3-2")
        Engine.PlayerPrefs.SetFloat("volume", 0.5)
        for _, v in ipairs({0 / 0, math.huge, -math.huge}) do
            local ok, err = pcall(Engine.PlayerPrefs.SetFloat, "volume", v)
            Util.Log("row 8: " .. tostring(err))
        end
        Engine.PlayerPrefs.Save()
    else
        Util.Log("row 8 second launch: coins " .. Engine.PlayerPrefs.GetInt("coins") .. " progress " ..
                 Engine.PlayerPrefs.GetString("progress") .. " volume " .. Engine.PlayerPrefs.GetFloat("volume"))
    end
end

local frames = 0
function Update()
    frames = frames + 1
    if frames == 10 then Util.Log("ROW DONE") end
end
