-- A character walking on a four-row sprite sheet (QZ_Game.QZSpriteAnimation); the arrow buttons and the
-- arrow keys turn it.
local ui = require "menu.widgets"
local art = require "widgets.art"

local walk = {}

-- Rows from the bottom of the sheet: Up, Right, Left, Down.
walk.ROWS = { Color(0.3, 0.8, 0.9, 1), Color(0.9, 0.4, 0.3, 1), Color(0.5, 0.9, 0.3, 1), Color(0.9, 0.8, 0.3, 1) }
walk.NAMES = { "Up", "Right", "Left", "Down" }

function walk.Build(parent, state)
    ui.Label(parent, "Caption", "QZSpriteAnimation: the arrows turn the walker", Vector2(700, 50),
        Vector2(0, 340), 26)
    local hero = ui.Rect(parent, "Walker", Vector2(32, 32), Vector2(0, 140))
    hero.transform.localScale = Vector3(5, 5, 1)
    local anim = hero:AddComponent("QZ_Game.QZSpriteAnimation")
    anim.texture = art.Walker(walk.ROWS)
    anim.ui = true
    anim.frame = 6
    state.walker = anim
    local label = ui.Label(parent, "Facing", "Facing: Down", Vector2(400, 60), Vector2(0, -20), 36)
    state.facing = "Down"
    local function Turn(act)
        anim:SetAction(act)
        state.facing = walk.NAMES[act + 1]
        label.text = "Facing: " .. state.facing
    end
    -- Up 0, Right 1, Left 2, Down 3.
    ui.Button(parent, "UpButton", "Up", Vector2(150, 80), Vector2(0, -120), function() Turn(0) end)
    ui.Button(parent, "LeftButton", "Left", Vector2(150, 80), Vector2(-170, -210), function() Turn(2) end)
    ui.Button(parent, "RightButton", "Right", Vector2(150, 80), Vector2(170, -210), function() Turn(1) end)
    ui.Button(parent, "DownButton", "Down", Vector2(150, 80), Vector2(0, -300), function() Turn(3) end)

    -- The arrow keys turn it too, while this screen is the one shown.
    local keys = { UpArrow = 0, RightArrow = 1, LeftArrow = 2, DownArrow = 3 }
    local token = {}
    state.walkKeys = token
    coroutine.start(function()
        while state.walkKeys == token and state.shown == "Walk" do
            if state.panel.activeSelf then
                for name, act in pairs(keys) do
                    if Engine.Input.GetKeyDown(Engine.KeyCode[name]) then Turn(act) end
                end
            end
            coroutine.step()
        end
    end)
end

return walk
