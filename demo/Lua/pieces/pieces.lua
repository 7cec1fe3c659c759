-- The pieces screen: a disk of three ball boxes (2D physics) that turns left and right, where the front box
-- stirs its balls and shoots out its end ball on "Draw", and an elastic list of gems that closes its gaps
-- when one is removed. Opened from the menu's "Pieces" button; "Back" or Escape returns to the menu.
local widgets = require "menu.widgets"

local pieces = {}

local GEMS = { "red", "green", "blue", "purple", "red" }
local CARD_COLOURS = { Color(0.16, 0.3, 0.55, 1), Color(0.45, 0.2, 0.45, 1), Color(0.2, 0.42, 0.3, 1) }
local BALL_COLOURS = { Color(1, 0.8, 0.3, 1), Color(0.95, 0.4, 0.35, 1), Color(0.5, 0.85, 1, 1), Color(0.7, 1, 0.5, 1) }
local RADIUS = 170      -- the cards' circle on the disk
local TILT = 50         -- the disk's tilt about x, as the disk sets it

-- The elastic list is not among the bound classes: its operations come through reflection.
local ElasticList = {
    AddToStart = reflection.getmethod("QZ_Game.QZElasticList", "AddToStart"),
    Refresh = reflection.getmethod("QZ_Game.QZElasticList", "Refresh"),
}

local function Physical(go, rigid, collider, size)
    local body = rigid and go:AddComponent("Rigidbody2D")
    local c = go:AddComponent(collider)
    if collider == "CircleCollider2D" then c.radius = size else c.size = size end
    return body, c
end

local function Wall(parent, pos, size)
    local go = widgets.Rect(parent, "Wall", size, pos)
    widgets.Image(go, Color(0.82, 0.86, 1, 0.9))
    Physical(go, false, "BoxCollider2D", size)
end

-- One card of the disk: its own canvas, a "Text" label and a ball box with walls, balls and an end ball.
local function Card(disk, index)
    local a = math.rad(-90 + 120 * (index - 1))
    local card = widgets.Rect(disk, "Card" .. index, Vector2(240, 320))
    card.transform.localPosition = Vector3(RADIUS * math.cos(a), RADIUS * math.sin(a), 0)
    card:AddComponent("Canvas")
    widgets.Image(card, CARD_COLOURS[index])
    widgets.Label(card.transform, "Text", "Box " .. index, Vector2(220, 44), Vector2(0, 132), 30)

    local boxGo = widgets.Rect(card.transform, "Box", Vector2(240, 320))
    local box = boxGo:AddComponent("RigidBodyBallRoot")
    local parts = widgets.Rect(boxGo.transform, "Parts", Vector2(200, 230), Vector2(0, -10))
    Wall(parts.transform, Vector2(0, -110), Vector2(200, 10))
    Wall(parts.transform, Vector2(-100, 0), Vector2(10, 230))
    Wall(parts.transform, Vector2(100, 0), Vector2(10, 230))
    Wall(parts.transform, Vector2(0, 108), Vector2(200, 10))
    box.boxs = parts

    local bottom = widgets.Rect(boxGo.transform, "Bottom", Vector2(4, 4), Vector2(0, -110))
    local top = widgets.Rect(boxGo.transform, "Top", Vector2(4, 4), Vector2(0, 90))
    local topLeft = widgets.Rect(boxGo.transform, "TopLeft", Vector2(4, 4), Vector2(-60, 90))
    local topRight = widgets.Rect(boxGo.transform, "TopRight", Vector2(4, 4), Vector2(60, 90))
    box.bottom = bottom.transform
    box.tops = { top.transform, topLeft.transform, topRight.transform }

    local balls = {}
    for i = 1, 8 do
        local ball = widgets.Rect(boxGo.transform, "Ball" .. i, Vector2(24, 24),
            Vector2(-63 + 18 * i - (i > 4 and 72 or 0), i > 4 and -60 or -90))
        widgets.Image(ball, BALL_COLOURS[(i - 1) % #BALL_COLOURS + 1], "UI/Common/knob.png")
        local body = Physical(ball, true, "CircleCollider2D", 12)
        balls[#balls + 1] = body
    end
    box.balls = balls
    -- The end ball waits under the floor and rolls out to the right, into the box's trigger.
    local endBall = widgets.Rect(boxGo.transform, "EndBall", Vector2(28, 28), Vector2(-80, -140))
    widgets.Image(endBall, Color(1, 1, 1, 1), "UI/Common/knob.png")
    local endBody = Physical(endBall, true, "CircleCollider2D", 14)
    endBody.gravityScale = 0
    box.endBall = endBody
    local trigger = boxGo:AddComponent("BoxCollider2D")
    trigger.isTrigger = true
    trigger.offset = Vector2(112, -140)
    trigger.size = Vector2(16, 40)
    return card, box
end

-- The front card is the one nearest the viewer: the smallest world z, as the disk finds it.
local function FrontBox()
    local best, front = math.huge, 1
    for i, card in ipairs(DEMO.pieces.cards) do
        local z = card.transform.position.z
        if z < best then best, front = z, i end
    end
    return DEMO.pieces.boxes[front], front
end

local function Status()
    DEMO.pieces.status.text = "Balls out: " .. DEMO.pieces.outs .. "   Gems: " .. DEMO.pieces.gems
end

function pieces.Stir()
    local box = FrontBox()
    box:OnStart()
    DEMO.pieces.stirring = box
end

function pieces.Draw()
    local box = FrontBox()
    if not box.open then box:OnStart() end
    box:OnEnd(function(ball)
        DEMO.pieces.outs = DEMO.pieces.outs + 1
        DEMO.pieces.lastOut = ball.name
        Status()
    end)
end

function pieces.Turn(left)
    for _, box in ipairs(DEMO.pieces.boxes) do box:ReSet() end
    DEMO.pieces.angle = left and DEMO.pieces.disk:Left() or DEMO.pieces.disk:Right()
end

local function FillList()
    local items = {}
    for i, gem in ipairs(GEMS) do
        local go = widgets.Rect(DEMO.pieces.listRoot, "Gem" .. i, Vector2(90, 90))
        widgets.Image(go, Color(1, 1, 1, 1), "Atlas/Items/gem_" .. gem .. ".sprite")
        items[#items + 1] = go.transform
    end
    ElasticList.AddToStart(DEMO.pieces.list, items, 90, true)
    DEMO.pieces.gems = #items
    Status()
end

function pieces.Remove()
    if DEMO.pieces.gems <= 1 then return FillList() end
    -- The second gem from the right: the others close up behind it.
    ElasticList.Refresh(DEMO.pieces.list, { 1 })
    DEMO.pieces.gems = DEMO.pieces.gems - 1
    Status()
end

local function Build(layer)
    local screen = widgets.Stretch(widgets.Rect(layer, "PiecesView", Vector2.zero))
    widgets.Image(screen, Color(0.07, 0.09, 0.18, 1))
    DEMO.pieces = { screen = screen, outs = 0, gems = 0, cards = {}, boxes = {} }
    widgets.Label(screen.transform, "Title", "Pieces", Vector2(400, 80), Vector2(0, 570), 56, Color(1, 0.86, 0.45, 1))
    widgets.Button(screen.transform, "BackButton", "Back", Vector2(140, 70), Vector2(-270, 570),
        function() pieces.Close() end)

    -- The disk: f and b mark the front and the back of its circle, in depth.
    local stage = widgets.Rect(screen.transform, "Stage", Vector2(720, 480), Vector2(0, 220))
    local depth = RADIUS * math.sin(math.rad(TILT))
    local f = widgets.Rect(stage.transform, "Front", Vector2(2, 2))
    f.transform.localPosition = Vector3(0, 0, -depth)
    local b = widgets.Rect(stage.transform, "Back", Vector2(2, 2))
    b.transform.localPosition = Vector3(0, 0, depth)
    local diskGo = widgets.Rect(stage.transform, "Disk", Vector2(0, 0))
    local disk = diskGo:AddComponent("Disk")
    disk.f, disk.b = f.transform, b.transform
    local childs, controllers = {}, {}
    for i = 1, 3 do
        local card, box = Card(diskGo.transform, i)
        childs[i], controllers[i] = card.transform, box
        DEMO.pieces.cards[i], DEMO.pieces.boxes[i] = card, box
    end
    disk.childs, disk.childController = childs, controllers
    diskGo.transform.localEulerAngles = Vector3(TILT, 0, 0)
    for _, c in ipairs(childs) do c.eulerAngles = Vector3.zero end
    DEMO.pieces.disk = disk
    DEMO.pieces.angle = 0

    local row = { { "LeftButton", "Left", function() pieces.Turn(true) end },
                  { "StirButton", "Stir", pieces.Stir },
                  { "DrawButton", "Draw", pieces.Draw },
                  { "RightButton", "Right", function() pieces.Turn(false) end } }
    for i, button in ipairs(row) do
        widgets.Button(screen.transform, button[1], button[2], Vector2(150, 70), Vector2(-255 + 170 * (i - 1), -100),
            button[3])
    end
    DEMO.pieces.status = widgets.Label(screen.transform, "Status", "", Vector2(600, 50), Vector2(0, -170), 30)

    local listGo = widgets.Rect(screen.transform, "GemList", Vector2(0, 0), Vector2(200, -300))
    DEMO.pieces.list = listGo:AddComponent("QZ_Game.QZElasticList")
    DEMO.pieces.listRoot = listGo.transform
    widgets.Button(screen.transform, "RemoveButton", "Remove", Vector2(200, 70), Vector2(-120, -440), pieces.Remove)
    widgets.Button(screen.transform, "RefillButton", "Refill", Vector2(200, 70), Vector2(120, -440), FillList)
    widgets.Label(screen.transform, "Hint", "Stir the front box, Draw its ball, turn the disk; Esc goes back.",
        Vector2(620, 80), Vector2(0, -560), 24, Color(0.75, 0.8, 0.95, 1)).horizontalOverflow = 0
    FillList()
    return screen
end

function pieces.Open()
    if DEMO.pieces and DEMO.pieces.screen and not IsNull(DEMO.pieces.screen) then
        DEMO.pieces.screen:SetActive(true)
    else
        local root = Engine.GameObject.Find("UIRoot")
        local layer = root and root.transform:Find("UIWindow")
        if not layer then return end
        Build(layer)
    end
    pieces.Stir()
end

function pieces.IsOpen()
    return DEMO.pieces ~= nil and DEMO.pieces.screen ~= nil and not IsNull(DEMO.pieces.screen)
        and DEMO.pieces.screen.activeSelf
end

function pieces.Close()
    if pieces.IsOpen() then
        for _, box in ipairs(DEMO.pieces.boxes) do box:ReSet() end
        DEMO.pieces.screen:SetActive(false)
    end
end

return pieces
