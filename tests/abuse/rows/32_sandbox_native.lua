-- Row 32: a native library dropped into the cache, loaded through package.loadlib and through a C loader
-- of require (package.cpath pointed at the cache, the loaders table searched): never loaded.
-- cache-file: qzevil.so
-- expect: package.loadlib is not available to game scripts
-- expect: row 32 require: module 'qzevil' not found
-- expect: row 32 loaders: 2
-- absent: row 32 loaded
local cache = Engine.Application.persistentDataPath .. "/cache/"

function main()
    local ok, err = pcall(package.loadlib, cache .. "qzevil.so", "luaopen_qzevil")
    Util.Log("row 32 loadlib: " .. tostring(ok) .. " " .. tostring(err))
    package.cpath = cache .. "?.so;" .. package.cpath
    ok, err = pcall(require, "qzevil")
    Util.Log("row 32 require: " .. tostring(err):gsub("\n.*", ""))
    -- Every searcher left is Lua's preload or the host's reader; none of them opens native code.
    local n = 0
    for i, searcher in pairs(package.loaders) do
        n = n + 1
        local found = searcher("qzevil")
        if type(found) == "function" then Util.Log("row 32 loaded by searcher " .. i) end
    end
    Util.Log("row 32 loaders: " .. n)
end

local frames = 0
function Update()
    frames = frames + 1
    if frames == 10 then Util.Log("ROW DONE") end
end
