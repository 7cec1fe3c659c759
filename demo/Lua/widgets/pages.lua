-- A paged scroll view: three pages side by side, UIScrollPage turning them after a drag of more than 100
-- pixels, and a row of dots showing the current page.
local ui = require "menu.widgets"

local pages = {}

pages.COLOURS = { Color(0.85, 0.25, 0.3, 1), Color(0.25, 0.7, 0.35, 1), Color(0.25, 0.4, 0.9, 1) }
pages.WIDTH = 600
local ON, OFF = Color(1, 0.86, 0.3, 1), Color(0.35, 0.38, 0.5, 1)

function pages.Build(parent, state)
    ui.Label(parent, "Caption", "UIScrollPage: drag left or right past 100 pixels", Vector2(700, 50),
        Vector2(0, 340), 26)
    local view = ui.Rect(parent, "PageView", Vector2(pages.WIDTH, 500), Vector2(0, 40))
    ui.Image(view, Color(0.05, 0.06, 0.1, 1))
    view:AddComponent("RectMask2D")
    local content = ui.Rect(view.transform, "Content", Vector2(pages.WIDTH * 3, 500))
    local t = content.transform
    t.anchorMin = Vector2(0, 0.5)
    t.anchorMax = Vector2(0, 0.5)
    t.pivot = Vector2(0, 0.5)
    t.anchoredPosition = Vector2(0, 0)
    for i, c in ipairs(pages.COLOURS) do
        local page = ui.Rect(t, "Page" .. i, Vector2(pages.WIDTH - 40, 460))
        page.transform.anchorMin = Vector2(0, 0.5)
        page.transform.anchorMax = Vector2(0, 0.5)
        page.transform.anchoredPosition = Vector2(pages.WIDTH * (i - 0.5), 0)
        ui.Image(page, c)
        ui.Label(page.transform, "Caption", "Page " .. i, Vector2(400, 100), Vector2.zero, 64)
    end
    local scroll = view:AddComponent("ScrollRect")
    scroll.content = t
    scroll.viewport = view.transform
    scroll.horizontal = true
    scroll.vertical = false
    scroll.inertia = false
    local pager = view:AddComponent("UIScrollPage")
    state.pager = pager

    local dots = {}
    for i = 1, 3 do
        local dot = ui.Rect(parent, "Dot" .. i, Vector2(28, 28), Vector2(-60 + 60 * (i - 1), -260))
        dots[i] = ui.Image(dot, i == 1 and ON or OFF)
    end
    state.dots = dots
    pager.onFinish = function(page)
        for i, d in ipairs(dots) do d.color = i == page and ON or OFF end
        state.page = page
    end
    state.page = 1
end

return pages
