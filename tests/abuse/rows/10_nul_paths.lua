-- Row 10: paths, keys and addresses with an embedded NUL byte.
-- expect: GetFileText: the path contains a NUL byte
-- expect: filesize: the path contains a NUL byte
-- expect: PlayerPrefs.SetInt: the key contains a NUL byte
-- expect: the address contains a NUL byte
-- expect: row 10 log line with NUL kept whole: a
function main()
    for _, call in ipairs({
        function() return Util.GetFileText("/etc/hostname\0.png") end,
        function() return Util.filesize("/etc/hostname\0x") end,
        function() return Engine.PlayerPrefs.SetInt("coins\0x", 1) end,
        function() return Engine.WebRequest.Get("http://127.0.0.1:1/\0x") end,
    }) do
        local ok, err = pcall(call)
        Util.Log("row 10: " .. tostring(ok) .. " " .. tostring(err))
    end
    Util.Log("row 10 log line with NUL kept whole: a\0b")
end

local frames = 0
function Update()
    frames = frames + 1
    if frames == 10 then Util.Log("ROW DONE") end
end
