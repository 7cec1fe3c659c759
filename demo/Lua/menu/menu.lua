-- The demo's menu screen: the banner template from the bundles, a counter with its button, a popup, a
-- slider that moves a gem, a pulsing star (a tween) and a scroll list of items.
local widgets = require "menu.widgets"
local pieces = require "pieces.pieces"
local shop = require "shop.shop"

local menu = {}

local MENU_VIEW = "UI/Menu/MenuView.prefab"
local NEWS = "Text/news.txt"
local GEMS = { "red", "green", "blue", "purple" }

-- The screen's state, for the player and for tests (DEMO.taps, DEMO.counter.text, DEMO.popup...).
DEMO = DEMO or {}

local function Layer(name)
    local root = Engine.GameObject.Find("UIRoot")
    return root and root.transform:Find(name)
end

-- The template's instance, or a plain full-screen object when the bundles are not there (a bare state).
local function Frame(layer, assets)
    local view = assets and assets:LoadAsset(MENU_VIEW)
    if view then
        local go = Engine.Object.Instantiate(view, layer)
        go.name = "MenuView"
        return go, go.transform:Find("Body")
    end
    local go = widgets.Stretch(widgets.Rect(layer, "MenuView", Vector2.zero))
    widgets.Image(go, Color(0.1, 0.12, 0.25, 1))
    widgets.Label(go.transform, "Title", "QUARZEL DEMO", Vector2(640, 160), Vector2(0, 520), 64)
    return go, widgets.Stretch(widgets.Rect(go.transform, "Body", Vector2.zero)).transform
end

local function News(assets)
    local text = assets and assets:LoadText(NEWS)
    return text and text.text or "No news."
end

local function BuildPopup(layer)
    local popup = widgets.Stretch(widgets.Rect(layer, "InfoPopup", Vector2.zero))
    widgets.Image(popup, Color(0, 0, 0, 0.6))
    local panel = widgets.Rect(popup.transform, "Panel", Vector2(560, 420), Vector2(0, 60))
    local image = widgets.Image(panel, Color(1, 1, 1, 1), "UI/Common/panel.png")
    if not image.sprite then image.color = Color(0.11, 0.13, 0.24, 1) end
    widgets.Label(panel.transform, "Heading", "About this demo", Vector2(500, 70), Vector2(0, 140), 40,
        Color(1, 0.86, 0.45, 1))
    local body = widgets.Label(panel.transform, "Body",
        "Built by main.lua from engine classes, after the update brought the newest bundles.",
        Vector2(480, 160), Vector2(0, 20), 28)
    body.horizontalOverflow = 0
    widgets.Button(panel.transform, "CloseButton", "Close", Vector2(220, 84), Vector2(0, -140),
        function() menu.ShowPopup(false) end)
    popup:SetActive(false)
    return popup
end

function menu.ShowPopup(on)
    if DEMO.popup and DEMO.popup.activeSelf ~= on then
        DEMO.popup:SetActive(on)
        Util.Log("Demo popup " .. (on and "shown" or "closed"))
    end
end

function menu.Build()
    local module, popups = Layer("UIModule"), Layer("UIPopup")
    if not module then return nil end
    local assets = LuaHelper and LuaHelper.GetAssetManager and LuaHelper.GetAssetManager()
    local view, body = Frame(module, assets)

    DEMO.view = view
    DEMO.taps = 0
    DEMO.news = widgets.Label(body, "News", News(assets), Vector2(660, 84), Vector2(0, 385), 26,
        Color(0.85, 0.9, 1, 1))
    DEMO.counter = widgets.Label(body, "Counter", "Taps: 0", Vector2(400, 70), Vector2(0, 300), 44)

    DEMO.tapButton = widgets.Button(body, "TapButton", "Tap me", Vector2(300, 100), Vector2(-170, 180),
        function()
            DEMO.taps = DEMO.taps + 1
            DEMO.counter.text = "Taps: " .. DEMO.taps
            Util.Log("Demo taps: " .. DEMO.taps)
        end)
    DEMO.infoButton = widgets.Button(body, "InfoButton", "Info", Vector2(300, 100), Vector2(170, 180),
        function() menu.ShowPopup(true) end)
    DEMO.servicesButton = widgets.Button(body, "ServicesButton", "Services", Vector2(170, 70), Vector2(-262, 300),
        function() require("services.screen").Show(true) end)
    DEMO.piecesButton = widgets.Button(body, "PiecesButton", "Pieces", Vector2(140, 70), Vector2(-80, -125),
        function() pieces.Open() end)

    -- The slider moves the gem below it along its track.
    local gem = widgets.Rect(body, "SliderGem", Vector2(64, 64), Vector2(0, -30))
    widgets.Image(gem, Color(1, 1, 1, 1), "Atlas/Items/gem_blue.sprite")
    DEMO.gem = gem
    DEMO.slider = widgets.Slider(body, "Slider", Vector2(560, 44), Vector2(0, 50), 0.5, function(value)
        gem.transform.anchoredPosition = Vector2(-250 + 500 * value, -30)
    end)

    -- The animated element: a star pulsing forever, eased both ways.
    local star = widgets.Rect(body, "Star", Vector2(120, 120), Vector2(-250, -160))
    widgets.Image(star, Color(1, 1, 1, 1), "UI/Menu/star.png")
    DEMO.star = star
    DEMO.pulse = star.transform:DOScale(1.3, 0.8)
        :SetLoops(-1, Engine.Tweening.LoopType.Yoyo)
        :SetEase(Engine.Tweening.Ease.InOutSine)
    widgets.Label(body, "Hint", "Drag the slider, scroll the list, press Esc to close the popup.",
        Vector2(400, 60), Vector2(80, -205), 22, Color(0.75, 0.8, 0.95, 1)).horizontalOverflow = 0
    DEMO.shopButton = shop.Build(body, Vector2(150, -125))

    local scroll, content = widgets.ScrollList(body, "ItemList", Vector2(620, 380), Vector2(0, -420))
    for i = 1, 20 do widgets.ListItem(content, i, GEMS[(i - 1) % #GEMS + 1]) end
    DEMO.list = scroll

    DEMO.popup = popups and BuildPopup(popups)
    DEMO.widgetsButton = require("widgets.showcase").MenuButton(body)
    return view
end

-- The host's confirm dialog before quitting; Escape while it is open answers NO.
function menu.ConfirmQuit()
    if DEMO.quitBox and not IsNull(DEMO.quitBox) then
        DEMO.quitBox:OnClickCancel()
        return
    end
    DEMO.quitBox = MessageBox.Show("Quit the demo?", 3, function(result)
        DEMO.quitResult = result
        DEMO.quitBox = nil
        if result == 1 then Engine.Application.Quit() end
    end)
end

-- The back key closes what is on top: the popup, a screen (pieces, widgets, services), else it asks before
-- quitting. One handler for all of them, so one press never closes a screen and opens the question too.
function menu.Update()
    shop.Update(Engine.Time.deltaTime)
    if not Engine.Input.GetKeyDown(Engine.KeyCode.Escape) then return end
    if DEMO.popup and DEMO.popup.activeSelf then
        menu.ShowPopup(false)
    elseif DEMO.quitBox and not IsNull(DEMO.quitBox) then
        menu.ConfirmQuit()
    elseif pieces.IsOpen() then
        pieces.Close()
    elseif DEMO.widgets and DEMO.widgets.panel and DEMO.widgets.panel.activeSelf then
        require("widgets.showcase").Close()
    elseif DEMO.services and DEMO.services.activeSelf then
        require("services.screen").Show(false)
    else
        menu.ConfirmQuit()
    end
end

return menu
