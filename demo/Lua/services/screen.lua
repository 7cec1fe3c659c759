-- The services screen, opened from the menu's "Services" button: the chat (socket messaging with sproto)
-- above, a list of 10,000 rows below that the list layout shows with a handful of reused items.
local widgets = require "menu.widgets"
local chat = require "services.chat"

local screen = {}

local ROWS = 10000
local ROW_SIZE = Vector2(600, 64)
local GEMS = { "red", "green", "blue", "purple" }
local TEXT_UPPER_LEFT = 0

DEMO = DEMO or {}

local function Layer(name)
    local root = Engine.GameObject.Find("UIRoot")
    return root and root.transform:Find(name)
end

-- The row every list item is cloned from: a panel, a gem and a caption, kept hidden.
local function RowTemplate(parent)
    local row = widgets.Rect(parent, "Row", ROW_SIZE)
    widgets.Image(row, Color(0.2, 0.24, 0.4, 1))
    local icon = widgets.Rect(row.transform, "Icon", Vector2(48, 48))
    icon.transform.anchorMin = Vector2(0, 0.5)
    icon.transform.anchorMax = Vector2(0, 0.5)
    icon.transform.anchoredPosition = Vector2(40, 0)
    widgets.Image(icon, Color(1, 1, 1, 1), "Atlas/Items/gem_red.sprite")
    local label = widgets.Label(row.transform, "Caption", "", Vector2(480, 64), Vector2(40, 0), 28, nil, true)
    label.raycastTarget = false
    row:SetActive(false)
    return row
end

local function LongList(parent)
    local go = widgets.Rect(parent, "LongList", Vector2(640, 620), Vector2(0, -280))
    widgets.Image(go, Color(0.11, 0.13, 0.24, 0.96), "UI/Common/panel.png")
    local viewport = widgets.Stretch(widgets.Rect(go.transform, "Viewport", Vector2.zero), 12)
    viewport:AddComponent("RectMask2D")
    viewport:AddComponent("Image").color = Color(0, 0, 0, 0.01)  -- catches drags between the rows
    local content = widgets.Rect(viewport.transform, "Content", Vector2.zero)
    local scroll = go:AddComponent("ScrollRect")
    scroll.content = content.transform
    scroll.viewport = viewport.transform
    scroll.horizontal = false
    scroll.vertical = true

    local parts = {}  -- item -> its caption and icon, found once
    local list = go:AddComponent("UILayout")
    list.ItemRenderer = RowTemplate(go.transform)
    list.padding = 6
    list.onCreate = function(item)
        parts[item] = {
            caption = item.transform:Find("Caption"):GetComponent("Text"),
            icon = item.transform:Find("Icon"):GetComponent("Image"),
        }
    end
    local assets = LuaHelper.GetAssetManager()
    list.onUpdate = function(item, index)
        local p = parts[item]
        local gem = GEMS[index % #GEMS + 1]
        p.caption.text = "Row " .. (index + 1) .. " of " .. ROWS .. ": a " .. gem .. " gem"
        if assets then p.icon.sprite = assets:LoadSprite("Atlas/Items/gem_" .. gem .. ".sprite") end
    end
    list.DataCount = ROWS
    return scroll, list
end

local function ChatPanel(parent)
    local panel = widgets.Rect(parent, "Chat", Vector2(640, 420), Vector2(0, 240))
    widgets.Image(panel, Color(0.11, 0.13, 0.24, 0.96), "UI/Common/panel.png")
    widgets.Label(panel.transform, "Heading", "Chat (sproto over a socket)", Vector2(600, 50), Vector2(0, 175), 30,
        Color(1, 0.86, 0.45, 1))
    local status = widgets.Label(panel.transform, "Status", "", Vector2(600, 36), Vector2(0, 135), 22,
        Color(0.75, 0.8, 0.95, 1))
    local log = widgets.Label(panel.transform, "Log", "", Vector2(580, 230), Vector2(0, -5), 24, nil, true)
    log.alignment = TEXT_UPPER_LEFT
    log.horizontalOverflow = 0
    local said = 0
    widgets.Button(panel.transform, "SendButton", "Send hello", Vector2(280, 80), Vector2(0, -160), function()
        said = said + 1
        chat.Say("hello #" .. said)
    end)
    chat.onChange = function()
        status.text = chat.status
        log.text = table.concat(chat.lines, "\n")
    end
    chat.onChange()
    return panel
end

function screen.Build()
    local window = Layer("UIWindow")
    if not window then return nil end
    local view = widgets.Stretch(widgets.Rect(window, "ServicesView", Vector2.zero))
    widgets.Image(view, Color(0.06, 0.07, 0.16, 1))
    widgets.Label(view.transform, "Title", "Services", Vector2(400, 70), Vector2(-80, 580), 48)
    widgets.Button(view.transform, "BackButton", "Back", Vector2(180, 76), Vector2(240, 580),
        function() screen.Show(false) end)
    DEMO.chat = ChatPanel(view.transform)
    DEMO.longList, DEMO.layout = LongList(view.transform)
    return view
end

function screen.Show(on)
    if on and not DEMO.services then DEMO.services = screen.Build() end
    if DEMO.services then DEMO.services:SetActive(on) end
end

return screen
