-- Row 16: the list layout's handlers changing the list under it (growing it and rebuilding from onCreate,
-- destroying the item being made, clearing from onUpdate, destroying the layout itself), a layout whose
-- item template is the layout itself, and sizes that are not numbers or absurd.
-- frames: 420
-- expect: row 16 items: 40 0 0 1 gone 0 0 1000 1000
-- expect: UILayout: the item template of 'self' holds the layout itself
-- expect-count: 1 UILayout: the item template of 'self' holds the layout itself
-- absent: runtime error
local made = {}

local function makeList(name, count)
    local view = Engine.GameObject.CreateUI(name)
    view.transform.sizeDelta = Vector2(200, 400)
    local list = view:AddComponent(LuaHelper.GetType("UILayout"))
    local template = Engine.GameObject.CreateUI(name .. "-row")
    template.transform.sizeDelta = Vector2(200, 40)
    list.ItemRenderer = template
    list.DataCount = count
    made[#made + 1] = list
    return list, view
end

function main()
    local grow = makeList("grow", 3)
    grow.onCreate = function(go)
        if grow.DataCount < 40 then
            grow.DataCount = grow.DataCount + 1
            grow:Rebuild()
        end
    end
    grow:Refresh()

    local doomed = makeList("doomed", 5)
    doomed.onCreate = function(go) Engine.Object.DestroyImmediate(go) end
    doomed:Refresh()

    local cleared = makeList("cleared", 5)
    cleared.onUpdate = function(go, index) if index == 2 then cleared:Clear() end end
    cleared:Refresh()

    local rebuilt = makeList("rebuilt", 5)
    rebuilt.onUpdate = function(go, index) rebuilt:Rebuild() end
    rebuilt:Refresh()

    local gone, goneView = makeList("gone", 5)
    gone.onUpdate = function(go, index) if index == 1 then Engine.Object.DestroyImmediate(goneView) end end
    gone:Refresh()

    local self, selfView = makeList("self", 5)
    self.ItemRenderer = selfView
    self:Refresh()

    local nan = makeList("nan", 5)
    nan.padding = 0 / 0
    nan:Refresh()

    local huge = makeList("huge", 2147483647)
    huge.padding = 1e30
    huge.margin = 2147483647
    huge:Refresh()

    local tiny = makeList("tiny", 2147483647)
    tiny.ItemRenderer.transform.sizeDelta = Vector2(200, 0.0001)
    tiny.margin = -2147483647
    tiny:Refresh()
end

local frames = 0
function Update()
    frames = frames + 1
    if frames == 10 then
        local counts = {}
        for _, list in ipairs(made) do
            local ok, n = pcall(function() return list.ItemCount end)
            counts[#counts + 1] = ok and tostring(n) or "gone"
        end
        Util.Log("row 16 items: " .. table.concat(counts, " "))
        Util.Log("ROW DONE")
    end
end
