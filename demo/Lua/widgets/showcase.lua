-- The widget screens: a full-screen panel on the "UIPopup" layer with a row of tabs, one screen per
-- widget, and a Back button (or Escape). DEMO.widgets keeps its state for the player and for tests.
local ui = require "menu.widgets"

local showcase = {}

showcase.SCREENS = {
    { name = "Sheet", module = "widgets.sheet" },
    { name = "Pages", module = "widgets.pages" },
    { name = "Centre", module = "widgets.centre" },
    { name = "Stage", module = "widgets.stage" },
    { name = "Card", module = "widgets.card" },
    { name = "Walk", module = "widgets.walk" },
}

local function Layer(name)
    local root = Engine.GameObject.Find("UIRoot")
    return root and root.transform:Find(name)
end

-- Builds the screen called name (a fresh one each time), replacing the one shown.
function showcase.Show(name)
    local state = DEMO.widgets
    if not state or not state.panel then return end
    if state.body then Engine.Object.Destroy(state.body) end
    local body = ui.Stretch(ui.Rect(state.panel.transform, "Body", Vector2.zero))
    state.body = body
    state.shown = name
    for _, s in ipairs(showcase.SCREENS) do
        state.tabs[s.name].color = s.name == name and Color(1, 0.86, 0.45, 1) or Color(1, 1, 1, 1)
        if s.name == name then require(s.module).Build(body.transform, state) end
    end
    Util.Log("Widget screen " .. name)
end

function showcase.Open(name)
    local state = DEMO.widgets
    if not state then
        local layer = Layer("UIPopup")
        if not layer then return end
        state = { tabs = {} }
        DEMO.widgets = state
        local panel = ui.Stretch(ui.Rect(layer, "WidgetScreens", Vector2.zero))
        ui.Image(panel, Color(0.08, 0.09, 0.16, 1))
        state.panel = panel
        ui.Label(panel.transform, "Title", "WIDGETS", Vector2(300, 80), Vector2(60, 580), 48,
            Color(1, 0.86, 0.45, 1))
        ui.Button(panel.transform, "BackButton", "Back", Vector2(140, 70), Vector2(-270, 580),
            function() showcase.Close() end)
        for i, s in ipairs(showcase.SCREENS) do
            local b = ui.Button(panel.transform, s.name .. "Tab", s.name, Vector2(112, 70),
                Vector2(-300 + 120 * (i - 1), 490), function() showcase.Show(s.name) end)
            b.transform:Find("Caption"):GetComponent("Text").fontSize = 26
            state.tabs[s.name] = b.targetGraphic
        end
        -- Escape (the back key) closes the screens: the menu's back-key handler calls showcase.Close.
    end
    state.panel:SetActive(true)
    showcase.Show(name or state.shown or "Sheet")
end

function showcase.Close()
    if DEMO.widgets and DEMO.widgets.panel then DEMO.widgets.panel:SetActive(false) end
end

-- The menu's way in: a small button beside the counter.
function showcase.MenuButton(body)
    local b = ui.Button(body, "WidgetsButton", "Widgets", Vector2(140, 60), Vector2(262, 300),
        function() showcase.Open() end)
    b.transform:Find("Caption"):GetComponent("Text").fontSize = 28
    return b
end

return showcase
