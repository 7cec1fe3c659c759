-- A horizontal list that ScrollRectAutoCenter centres on the nearest item after every drag.
local ui = require "menu.widgets"

local centre = {}

centre.COUNT = 10
centre.ITEM = 160

function centre.Build(parent, state)
    ui.Label(parent, "Caption", "ScrollRectAutoCenter: fling it, it settles on an item",
        Vector2(700, 50), Vector2(0, 340), 26)
    local view = ui.Rect(parent, "CentreView", Vector2(640, 220), Vector2(0, 120))
    ui.Image(view, Color(0.05, 0.06, 0.1, 1))
    view:AddComponent("RectMask2D")
    -- The marker shows where the centred item lands.
    local marker = ui.Rect(parent, "Marker", Vector2(8, 250), Vector2(0, 120))
    ui.Image(marker, Color(1, 0.86, 0.3, 1)).raycastTarget = false
    local content = ui.Rect(view.transform, "Content", Vector2(centre.COUNT * centre.ITEM, 200))
    local t = content.transform
    t.anchorMin = Vector2(0, 0.5)
    t.anchorMax = Vector2(0, 0.5)
    t.pivot = Vector2(0, 0.5)
    t.anchoredPosition = Vector2(240, 0)
    for i = 1, centre.COUNT do
        local item = ui.Rect(t, "Item" .. i, Vector2(centre.ITEM - 16, 180))
        item.transform.anchorMin = Vector2(0, 0.5)
        item.transform.anchorMax = Vector2(0, 0.5)
        item.transform.anchoredPosition = Vector2(centre.ITEM * (i - 0.5), 0)
        ui.Image(item, Color(0.2 + 0.06 * i, 0.3, 0.8 - 0.05 * i, 1))
        ui.Label(item.transform, "Caption", tostring(i), Vector2(100, 80), Vector2.zero, 48)
    end
    local scroll = view:AddComponent("ScrollRect")
    scroll.content = t
    scroll.viewport = view.transform
    scroll.horizontal = true
    scroll.vertical = false
    scroll.inertia = false
    scroll.movementType = 0  -- unrestricted: the glide may centre the first and the last item
    local auto = view:AddComponent("ScrollRectAutoCenter")
    auto.target = scroll
    local label = ui.Label(parent, "Centred", "Centred: item 1", Vector2(500, 60), Vector2(0, -60), 36)
    auto:SetListener(function(index)
        state.centred = index + 1
        label.text = "Centred: item " .. (index + 1)
    end)
    state.centred = 1
    state.centreList = auto
end

return centre
