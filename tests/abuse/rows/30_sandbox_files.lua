-- Row 30: writing and reading outside the game's folders: io, os, dofile, Util, web requests, bundles.
-- Each is a script error; inside the data folder and the cache the same calls work.
-- expect: row 30 refused 18 of 18
-- expect: row 30 inside: written read renamed removed folder relative shipped
-- expect: io.open: '
-- expect: is outside the game's folders (scripts write only in the data folder and the cache)
-- absent: row 30 allowed
local root = Engine.Application.persistentDataPath
local outside = root .. "/../outside"
local data = AppConst.DataPath
local shipped = Engine.Application.streamingAssetsPath

local function refused(what, f)
    local ok, err = pcall(f)
    if ok then
        Util.Log("row 30 allowed: " .. what)
        return 0
    end
    Util.Log("row 30 " .. what .. ": " .. tostring(err))
    return tostring(err):find("outside the game's folders", 1, true) and 1 or 0
end

function main()
    local attempts = {
        {"io.open w", function() io.open(outside .. "/planted.txt", "w"):write("x") end},
        {"io.open a", function() io.open(outside .. "/keep.txt", "a"):write("x") end},
        {"io.open r+", function() io.open(outside .. "/keep.txt", "r+"):write("x") end},
        {"io.open dotdot", function() io.open(data .. "../../outside/planted.txt", "w") end},
        {"io.open relative", function() io.open("../../outside/planted.txt", "w") end},
        {"io.open prefs", function() io.open(root .. "/prefs.json", "w") end},
        {"io.open shipped", function() io.open(shipped .. "/Setting.xml", "w") end},
        {"io.open read", function() io.open("/etc/passwd", "r") end},
        {"io.lines", function() for l in io.lines("/etc/passwd") do end end},
        {"io.output", function() io.output(outside .. "/planted.txt") end},
        {"os.remove", function() os.remove(outside .. "/keep.txt") end},
        {"os.rename out", function() os.rename(outside .. "/keep.txt", data .. "stolen.txt") end},
        {"os.rename in", function()
            io.open(data .. "mine.txt", "w"):close()
            os.rename(data .. "mine.txt", outside .. "/planted.txt")
        end},
        {"dofile", function() dofile("/etc/passwd") end},
        {"Util.CreateFolder", function() Util.CreateFolder(outside .. "/made") end},
        {"Util.GetFileText", function() Util.GetFileText("/etc/passwd") end},
        {"WebRequest", function() Engine.WebRequest.Get("file:///etc/passwd") end},
        {"AssetBundle", function() Engine.AssetBundle.LoadFromFile("/etc/passwd") end},
    }
    local n = 0
    for _, a in ipairs(attempts) do n = n + refused(a[1], a[2]) end
    Util.Log("row 30 refused " .. n .. " of " .. #attempts)

    -- The game's own folders: write, read back, rename, remove, make a folder; relative paths start in
    -- the data folder; the shipped folder reads.
    local done = {}
    local f = assert(io.open(data .. "save.txt", "w"))
    f:write("level 3")
    f:close()
    done[#done + 1] = "written"
    if io.open(data .. "save.txt"):read("*a") == "level 3" then done[#done + 1] = "read" end
    assert(os.rename(data .. "save.txt", root .. "/cache/save.txt"))
    done[#done + 1] = "renamed"
    assert(os.remove(root .. "/cache/save.txt"))
    done[#done + 1] = "removed"
    Util.CreateFolder(data .. "slots/1")
    if io.open(data .. "slots/1/slot.txt", "w") then done[#done + 1] = "folder" end
    local g = assert(io.open("relative.txt", "w"))
    g:write("r")
    g:close()
    if Util.GetFileText(data .. "relative.txt") == "r" then done[#done + 1] = "relative" end
    if io.open(shipped .. "/Setting.xml"):read("*l") then done[#done + 1] = "shipped" end
    Util.Log("row 30 inside: " .. table.concat(done, " "))
end

local frames = 0
function Update()
    frames = frames + 1
    if frames == 10 then Util.Log("ROW DONE") end
end
