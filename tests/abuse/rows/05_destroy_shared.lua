-- Row 5: scripts destroying the objects the host shares.
-- expect: cannot destroy the shared Image
-- expect: cannot destroy the shared Facade
-- expect: row 5 still there true true true
-- absent: is nil
function main()
    for _, target in ipairs({Engine.Type.GetType("Image"), AppFacade.Instance, AppFacade.Instance.MainObject}) do
        local ok, err = pcall(Engine.Object.DestroyImmediate, target)
        Util.Log("row 5: " .. tostring(err))
        ok, err = pcall(Engine.Object.Destroy, target)
        Util.Log("row 5: " .. tostring(err))
    end
end

local frames = 0
function Update()
    frames = frames + 1
    if frames == 10 then
        Util.Log("row 5 still there " .. tostring(Engine.Type.GetType("Image") ~= nil) .. " " ..
                 tostring(reflection.findtype("Image") ~= nil) .. " " .. tostring(not Engine.IsNull(AppFacade.Instance)))
        Util.Log("ROW DONE")
    end
end
