-- A stage that grows while it is dragged: ScrollRectStageCreate clones the template when the part not yet
-- scrolled past runs short, up to eight stages.
local ui = require "menu.widgets"

local stage = {}

stage.MAX = 8
stage.WIDTH = 200

function stage.Build(parent, state)
    ui.Label(parent, "Caption", "ScrollRectStageCreate: drag left for new stages (up to 8)",
        Vector2(700, 50), Vector2(0, 340), 26)
    local view = ui.Rect(parent, "StageView", Vector2(640, 240), Vector2(0, 120))
    ui.Image(view, Color(0.05, 0.06, 0.1, 1))
    view:AddComponent("RectMask2D")
    local content = ui.Rect(view.transform, "Content", Vector2(0, 220))
    local t = content.transform
    t.anchorMin = Vector2(0, 0.5)
    t.anchorMax = Vector2(0, 0.5)
    t.pivot = Vector2(0, 0.5)
    t.anchoredPosition = Vector2(0, 0)
    local row = content:AddComponent("HorizontalLayoutGroup")
    row.spacing = 10
    row.childControlWidth = false
    row.childControlHeight = false
    row.childForceExpandWidth = false
    content:AddComponent("ContentSizeFitter").horizontalFit = 2

    local model = ui.Rect(parent, "StageModel", Vector2(stage.WIDTH, 200))
    ui.Image(model, Color(0.3, 0.6, 0.4, 1))
    ui.Label(model.transform, "Caption", "", Vector2(180, 80), Vector2.zero, 40)
    model:SetActive(false)

    local scroll = view:AddComponent("ScrollRect")
    scroll.content = t
    scroll.viewport = view.transform
    scroll.horizontal = true
    scroll.vertical = false
    scroll.inertia = false
    local grow = view:AddComponent("ScrollRectStageCreate")
    grow.target = scroll
    grow.model = model
    grow.maxCount = stage.MAX
    local label = ui.Label(parent, "Count", "Stages: 0", Vector2(500, 60), Vector2(0, -60), 36)
    state.stages = 0
    grow:SetListener(function(go)
        state.stages = state.stages + 1
        go.name = "Stage" .. state.stages
        go.transform:Find("Caption"):GetComponent("Text").text = "Stage " .. state.stages
        go:GetComponent("Image").color = Color(0.25 + 0.08 * state.stages, 0.55, 0.4, 1)
        label.text = "Stages: " .. state.stages
    end)
    state.stage = grow
end

return stage
