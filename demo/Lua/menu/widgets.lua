-- Small builders for the menu: UI objects with a rectangle, an image, a label, a button, a slider and a
-- vertical scroll list, made from engine classes the way a game's own scripts make them.
local widgets = {}

local MIDDLE_CENTER, MIDDLE_LEFT = 4, 3   -- text anchors
local SLICED = 1                          -- image type
local PREFERRED_SIZE = 2                  -- content size fitter

-- The asset manager once the game runs; nil in a bare state, where images fall back to their colour.
local assets = LuaHelper and LuaHelper.GetAssetManager and LuaHelper.GetAssetManager()

function widgets.Sprite(path)
    if not assets then return nil end
    return assets:LoadSprite(path)
end

-- A UI object under parent, centred on its parent at `pos` (a Vector2) with `size`.
function widgets.Rect(parent, name, size, pos)
    local go = Engine.GameObject.CreateUI(name)
    go.transform:SetParent(parent, false)
    go.transform.sizeDelta = size
    go.transform.anchoredPosition = pos or Vector2.zero
    return go
end

-- Stretches go over its parent, inset by `inset` on every side.
function widgets.Stretch(go, inset)
    local t = go.transform
    t.anchorMin = Vector2(0, 0)
    t.anchorMax = Vector2(1, 1)
    t.sizeDelta = Vector2(-2 * (inset or 0), -2 * (inset or 0))
    t.anchoredPosition = Vector2.zero
    return go
end

function widgets.Image(go, color, sprite)
    local image = go:AddComponent("Image")
    image.color = color or Color(1, 1, 1, 1)
    local s = sprite and widgets.Sprite(sprite)
    if s then
        image.sprite = s
        if image.hasBorder then image.type = SLICED end
    end
    return image
end

function widgets.Label(parent, name, text, size, pos, fontSize, color, left)
    local go = widgets.Rect(parent, name, size, pos)
    local label = go:AddComponent("Text")
    label.text = text
    label.fontSize = fontSize or 32
    label.alignment = left and MIDDLE_LEFT or MIDDLE_CENTER
    label.color = color or Color(1, 1, 1, 1)
    label.raycastTarget = false
    return label
end

-- A nine-sliced button with a caption; onClick(button) runs on every click.
function widgets.Button(parent, name, caption, size, pos, onClick)
    local go = widgets.Rect(parent, name, size, pos)
    local image = widgets.Image(go, Color(1, 1, 1, 1), "UI/Common/button.png")
    if not image.sprite then image.color = Color(0.26, 0.5, 0.86, 1) end
    local button = go:AddComponent("Button")
    button.targetGraphic = image
    widgets.Label(go.transform, "Caption", caption, size, Vector2.zero, 36)
    button.onClick:AddListener(function() onClick(button) end)
    return button
end

-- A horizontal slider from 0 to 1: a dark track, a gold fill and a round knob.
function widgets.Slider(parent, name, size, pos, value, onChange)
    local go = widgets.Rect(parent, name, size, pos)
    widgets.Image(widgets.Stretch(widgets.Rect(go.transform, "Background", size)), Color(0.08, 0.1, 0.2, 1))
    local area = widgets.Stretch(widgets.Rect(go.transform, "Fill Area", size), 6)
    local fill = widgets.Rect(area.transform, "Fill", Vector2.zero)
    fill.transform.anchorMin = Vector2(0, 0)
    fill.transform.anchorMax = Vector2(0, 1)
    widgets.Image(fill, Color(1, 0.76, 0.25, 1))
    local slide = widgets.Rect(go.transform, "Handle Slide Area", Vector2(-size.y, 0))
    slide.transform.anchorMin = Vector2(0, 0)
    slide.transform.anchorMax = Vector2(1, 1)
    local handle = widgets.Rect(slide.transform, "Handle", Vector2(size.y + 16, 16))
    handle.transform.anchorMin = Vector2(0, 0)
    handle.transform.anchorMax = Vector2(0, 1)
    local knob = widgets.Image(handle, Color(1, 1, 1, 1), "UI/Common/knob.png")
    local slider = go:AddComponent("Slider")
    slider.fillRect = fill.transform
    slider.handleRect = handle.transform
    slider.targetGraphic = knob
    slider.minValue = 0
    slider.maxValue = 1
    slider.value = value
    slider.onValueChanged:AddListener(onChange)
    return slider
end

-- A vertical scroll view: a framed panel, a clipping viewport and a content column laid out top down.
-- Returns the ScrollRect and the content's transform.
function widgets.ScrollList(parent, name, size, pos)
    local go = widgets.Rect(parent, name, size, pos)
    local frame = widgets.Image(go, Color(1, 1, 1, 1), "UI/Common/panel.png")
    if not frame.sprite then frame.color = Color(0.11, 0.13, 0.24, 0.96) end
    local viewport = widgets.Stretch(widgets.Rect(go.transform, "Viewport", size), 10)
    viewport:AddComponent("RectMask2D")
    local content = widgets.Rect(viewport.transform, "Content", Vector2(0, 0))
    local t = content.transform
    t.anchorMin = Vector2(0, 1)
    t.anchorMax = Vector2(1, 1)
    t.pivot = Vector2(0.5, 1)
    local column = content:AddComponent("VerticalLayoutGroup")
    column.spacing = 8
    column.padding = Vector4(8, 8, 8, 8)
    column.childControlWidth = true
    column.childControlHeight = true
    column.childForceExpandHeight = false
    content:AddComponent("ContentSizeFitter").verticalFit = PREFERRED_SIZE
    local scroll = go:AddComponent("ScrollRect")
    scroll.content = t
    scroll.viewport = viewport.transform
    scroll.horizontal = false
    scroll.vertical = true
    return scroll, t
end

-- One row of the list: a gem icon and a caption.
function widgets.ListItem(content, index, gem)
    local go = widgets.Rect(content, "Item" .. index, Vector2(0, 72))
    go:AddComponent("LayoutElement").preferredHeight = 72
    widgets.Image(go, Color(0.2, 0.24, 0.4, 1))
    local icon = widgets.Rect(go.transform, "Icon", Vector2(56, 56))
    icon.transform.anchorMin = Vector2(0, 0.5)
    icon.transform.anchorMax = Vector2(0, 0.5)
    icon.transform.anchoredPosition = Vector2(44, 0)
    widgets.Image(icon, Color(1, 1, 1, 1), "Atlas/Items/gem_" .. gem .. ".sprite")
    local label = widgets.Label(go.transform, "Caption", "Item " .. index .. ": a " .. gem .. " gem",
        Vector2(0, 0), Vector2.zero, 30, nil, true)
    widgets.Stretch(label.gameObject)
    label.transform.offsetMin = Vector2(92, 0)
    return go
end

return widgets
