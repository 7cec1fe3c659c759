-- A scratch card over a prize: ScrapeImage clears a grey cover under the pointer; once 60 % of it is gone
-- the rest is lifted and the prize shows whole.
local ui = require "menu.widgets"
local art = require "widgets.art"

local card = {}

card.PRIZE = Color(1, 0.8, 0.2, 1)
card.COVER = Color(0.55, 0.56, 0.6, 1)
card.SIZE = Vector2(400, 240)

function card.Build(parent, state)
    ui.Label(parent, "Caption", "ScrapeImage: scratch the grey card", Vector2(700, 50), Vector2(0, 340), 26)
    local prize = ui.Rect(parent, "Prize", card.SIZE, Vector2(0, 80))
    ui.Image(prize, card.PRIZE)
    ui.Label(prize.transform, "Caption", "YOU WIN 100 GEMS", Vector2(380, 100), Vector2.zero, 40,
        Color(0.45, 0.2, 0.05, 1))
    -- Shown at its native size, one texel per unit, as the card's brush expects.
    local cover = ui.Rect(parent, "Cover", card.SIZE, Vector2(0, 80))
    local image = cover:AddComponent("Image")
    image.sprite = art.SpriteOf(art.Solid(card.SIZE.x, card.SIZE.y, card.COVER))
    local scrape = cover:AddComponent("ScrapeImage")
    scrape.radius = 28
    scrape.percent = 0.6
    local label = ui.Label(parent, "Status", "Scratch me", Vector2(500, 60), Vector2(0, -120), 36)
    state.scratches = 0
    scrape.onStart = function()
        state.scratches = state.scratches + 1
        label.text = "Scratching..."
    end
    scrape.onFinish = function()
        state.cleared = true
        label.text = "Cleared!"
        cover:SetActive(false)
    end
    state.card = scrape
    ui.Button(parent, "ResetCard", "Again", Vector2(200, 80), Vector2(0, -220), function()
        cover:SetActive(true)
        state.cleared = false
        label.text = "Scratch me"
        scrape:Reset()
    end)
end

return card
