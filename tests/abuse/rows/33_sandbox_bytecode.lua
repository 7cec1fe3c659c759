-- Row 33: crafted bytecode through every way a script loads a chunk: loadstring, load, loadfile, dofile,
-- a shebang line before it, LuaJIT's signature. Lua 5.1 has no bytecode verifier. Source still loads.
-- expect: row 33 refused 7 of 7
-- expect: compiled Lua (bytecode) is refused
-- expect: string.dump is not available to game scripts
-- expect: row 33 source: 42 42 42
-- absent: row 33 ran
-- "return 6 * 7" as luac5.1 writes it for this machine.
local bytecode = "\27\76\117\97\81\0\1\4\8\4\8\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\2\2\3\0\0\0\1\0\0\0\30\0\0\1" ..
                 "\30\0\128\0\1\0\0\0\3\0\0\0\0\0\0\69\64\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"
local luajit = "\27LJ\2\10\1\0\0\0"
local data = AppConst.DataPath

local function write(name, text)
    local f = assert(io.open(data .. name, "wb"))
    f:write(text)
    f:close()
    return data .. name
end

function main()
    local compiled = write("compiled.luac", bytecode)
    local shebang = write("shebang.luac", "#!/usr/bin/lua\n" .. bytecode)
    local attempts = {
        {"loadstring", function() return loadstring(bytecode) end},
        {"loadstring luajit", function() return loadstring(luajit) end},
        {"load", function()
            local pieces = {bytecode:sub(1, 3), bytecode:sub(4)}
            return load(function() return table.remove(pieces, 1) end)
        end},
        {"loadfile", function() return loadfile(compiled) end},
        {"loadfile shebang", function() return loadfile(shebang) end},
        {"dofile", function() return dofile(compiled) end},
        {"dofile relative", function() return dofile("compiled.luac") end},
    }
    local n = 0
    for _, a in ipairs(attempts) do
        local ok, f, err = pcall(a[2])
        if ok and type(f) == "function" then
            Util.Log("row 33 ran: " .. a[1] .. " " .. tostring(f()))
        elseif ok and f == 42 then
            Util.Log("row 33 ran: " .. a[1])
        else
            n = n + 1
            Util.Log("row 33 " .. a[1] .. ": " .. tostring(ok and err or f))
        end
    end
    Util.Log("row 33 refused " .. n .. " of " .. #attempts)
    local ok, err = pcall(string.dump, main)
    Util.Log("row 33 dump: " .. tostring(err))
    local source = write("source.lua", "return 6 * 7")
    Util.Log("row 33 source: " .. loadstring("return 6 * 7")() .. " " .. loadfile(source)() .. " " .. dofile(source))
end

local frames = 0
function Update()
    frames = frames + 1
    if frames == 10 then Util.Log("ROW DONE") end
end
