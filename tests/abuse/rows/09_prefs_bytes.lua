-- Row 9: Engine.PlayerPrefs.SetString with bytes that are not UTF-8 (an encrypted value), then Save.
-- launches: 2
-- expect: row 9 second launch: blob intact, coins 1200
-- absent: invalid UTF-8
local blob = "\255\254\0\1" .. string.rep("\200", 40)
function main()
    if Engine.PlayerPrefs.GetInt("coins", 0) == 0 then
        Engine.PlayerPrefs.SetInt("coins", 1200)
        Engine.PlayerPrefs.SetString("blob", blob)
        Engine.PlayerPrefs.Save()
    else
        Util.Log("row 9 second launch: blob " .. (Engine.PlayerPrefs.GetString("blob") == blob and "intact" or "changed") ..
                 ", coins " .. Engine.PlayerPrefs.GetInt("coins"))
    end
end

local frames = 0
function Update()
    frames = frames + 1
    if frames == 10 then Util.Log("ROW DONE") end
end
