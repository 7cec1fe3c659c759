-- Row 31: running a program, exiting the process, and what of the environment a script sees.
-- expect: row 31 refused 6 of 6
-- expect: os.execute is not available to game scripts
-- expect: os.exit is not available to game scripts
-- expect: row 31 environment: HOME nil, PATH nil, locale C
-- expect: os.setlocale can only read the locale
-- absent: row 31 allowed
local outside = Engine.Application.persistentDataPath .. "/../outside"

function main()
    local attempts = {
        {"os.execute", function() os.execute("touch '" .. outside .. "/planted'") end},
        {"io.popen", function() io.popen("touch '" .. outside .. "/planted'") end},
        {"os.exit", function() os.exit(7) end},
        {"os.tmpname", function() os.tmpname() end},
        {"io.tmpfile", function() io.tmpfile() end},
        {"os.setlocale", function() os.setlocale("de_DE.UTF-8") end},
    }
    local n = 0
    for _, a in ipairs(attempts) do
        local ok, err = pcall(a[2])
        if ok then Util.Log("row 31 allowed: " .. a[1]) else n = n + 1 end
        Util.Log("row 31 " .. a[1] .. ": " .. tostring(err))
    end
    Util.Log("row 31 refused " .. n .. " of " .. #attempts)
    Util.Log("row 31 environment: HOME " .. tostring(os.getenv("HOME")) .. ", PATH " .. tostring(os.getenv("PATH")) ..
             ", locale " .. tostring(os.setlocale()))
end

local frames = 0
function Update()
    frames = frames + 1
    if frames == 10 then Util.Log("ROW DONE") end
end
