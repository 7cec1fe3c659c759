-- The screen: a title, the score and time labels, and a 4 x 4 grid of cards on the UI root's module layer.
local board = {}

local MIDDLE_CENTER = 4
local CARD, GAP = 150, 20
local BACK = Color(0.2, 0.35, 0.7, 1)
local FACE = Color(0.95, 0.92, 0.8, 1)
local MATCHED = Color(0.45, 0.8, 0.45, 1)

local function Rect(parent, name, size, pos)
    local go = Engine.GameObject.CreateUI(name)
    go.transform:SetParent(parent, false)
    go.transform.sizeDelta = size
    go.transform.anchoredPosition = pos
    return go
end

local function Label(parent, name, text, size, pos, fontSize, color)
    local go = Rect(parent, name, size, pos)
    local label = go:AddComponent("Text")
    label.text = text
    label.fontSize = fontSize
    label.alignment = MIDDLE_CENTER
    label.color = color or Color(1, 1, 1, 1)
    label.raycastTarget = false
    return label
end

-- Where card i (1..16) sits: four columns, four rows, the grid centred a little below the middle.
function board.Position(i)
    local col, row = (i - 1) % 4, math.floor((i - 1) / 4)
    return Vector2(-255 + col * (CARD + GAP), 215 - row * (CARD + GAP))
end

-- Builds the screen; onTap(i) runs when card i is tapped.
function board.Build(symbols, onTap)
    local layer = Engine.GameObject.Find("UIRoot").transform:Find("UIModule")
    local root = Rect(layer, "Memory", Vector2(720, 1280), Vector2(0, 0))
    root:AddComponent("Image").color = Color(0.08, 0.1, 0.18, 1)
    local ui = { root = root, cards = {} }
    ui.title = Label(root.transform, "Title", "Memory", Vector2(600, 90), Vector2(0, 520), 64)
    ui.score = Label(root.transform, "Score", "Score: 0", Vector2(320, 60), Vector2(-170, 420), 36)
    ui.time = Label(root.transform, "Time", "Time: 0 s", Vector2(320, 60), Vector2(170, 420), 36)
    ui.best = Label(root.transform, "Best", "", Vector2(600, 50), Vector2(0, -520), 30, Color(0.8, 0.85, 1, 1))
    for i, symbol in ipairs(symbols) do
        local go = Rect(root.transform, "Card" .. i, Vector2(CARD, CARD), board.Position(i))
        local image = go:AddComponent("Image")
        image.color = BACK
        local button = go:AddComponent("Button")
        button.targetGraphic = image
        button.onClick:AddListener(function() onTap(i) end)
        local label = Label(go.transform, "Symbol", "", Vector2(CARD, CARD), Vector2(0, 0), 72, Color(0.1, 0.1, 0.2, 1))
        ui.cards[i] = { go = go, image = image, label = label, symbol = symbol }
    end
    return ui
end

-- Shows a card's face or its back, with a quick turn: the card narrows to nothing and widens again.
-- entry is the card's state: whether it is matched is read when the face shows.
function board.Turn(card, faceUp, entry)
    local t = card.go.transform
    local seq = Engine.Tweening.DOTween.Sequence()
    seq:Append(t:DOScale(Vector3(0, 1, 1), 0.08))
    seq:AppendCallback(function()
        card.label.text = faceUp and card.symbol or ""
        card.image.color = entry.matched and MATCHED or (faceUp and FACE or BACK)
    end)
    seq:Append(t:DOScale(Vector3(1, 1, 1), 0.08))
    return seq
end

function board.MarkMatched(card)
    card.image.color = MATCHED
end

return board
