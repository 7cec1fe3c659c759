-- Row 12: many objects made in a loop, every other one reparented (the rest stay scene roots).
-- expect: row 12 children 100000
function main()
    local parent = Engine.GameObject.New("parent")
    for i = 1, 200000 do
        local go = Engine.GameObject.New("item")
        if i % 2 == 0 then go.transform:SetParent(parent.transform) end
    end
    Util.Log("row 12 children " .. parent.transform.childCount)
end

local frames = 0
function Update()
    frames = frames + 1
    if frames == 10 then Util.Log("ROW DONE") end
end
