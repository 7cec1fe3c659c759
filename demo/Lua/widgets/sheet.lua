-- A sprite sheet played by UIImageAnimation (a 4 x 2 sheet, row 1 on a raw image), and beside it a list of
-- three sprites played by UISpriteAnimation.
local ui = require "menu.widgets"
local art = require "widgets.art"

local sheet = {}

-- Row 0: blues; row 1: from red to yellow, one colour per column.
sheet.ROW1 = { Color(0.9, 0.2, 0.2, 1), Color(0.9, 0.5, 0.1, 1), Color(0.9, 0.8, 0.1, 1), Color(0.6, 0.9, 0.2, 1) }

function sheet.Build(parent, state)
    ui.Label(parent, "Caption", "UIImageAnimation: row 1 of a 4 x 2 sheet, 4 fps", Vector2(700, 50),
        Vector2(0, 340), 26)
    local tex = art.Sheet(4, 2, 64, 64, function(c, r)
        if r == 1 then return sheet.ROW1[c + 1] end
        return Color(0.1, 0.2 + 0.2 * c, 0.9, 1)
    end)
    local go = ui.Rect(parent, "Sheet", Vector2(64, 64), Vector2(-150, 160))
    go:AddComponent("RawImage")
    go.transform.localScale = Vector3(3, 3, 1)
    local anim = go:AddComponent("UIImageAnimation")
    anim.fps = 4
    anim.hCount = 4
    anim.vCount = 2
    anim.dir = 1
    anim.texture = tex
    state.sheet = anim

    ui.Label(parent, "SpritesCaption", "UISpriteAnimation: three sprites, 2 fps", Vector2(700, 50),
        Vector2(0, -60), 26)
    local sprites = {}
    local colours = { Color(0.2, 0.8, 0.4, 1), Color(0.2, 0.6, 0.9, 1), Color(0.8, 0.3, 0.8, 1) }
    for i, c in ipairs(colours) do sprites[i] = art.SpriteOf(art.Solid(60 + 30 * i, 90, c)) end
    local list = ui.Rect(parent, "Sprites", Vector2(90, 90), Vector2(0, -220))
    list:AddComponent("Image")
    local s = list:AddComponent("UISpriteAnimation")
    s.fps = 2
    s:SetSprites(sprites)
    state.sprites = s
end

return sheet
