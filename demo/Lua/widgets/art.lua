-- Pictures the widget screens paint at run time: solid cells of a sprite sheet, a scratch card's cover.
local art = {}

-- Fills a w x h block of tex at (x, y) (texels from the lower left) with colour.
function art.Fill(tex, x, y, w, h, colour)
    local pixels = {}
    for i = 1, w * h do pixels[i] = colour end
    tex:SetPixels(x, y, w, h, pixels)
end

-- A sheet of cols x rows cells of cw x ch texels; cell (c, r) (r from the bottom) gets colours(c, r).
-- A darker bar at the foot of each cell moves with the column, so the frames differ visibly.
function art.Sheet(cols, rows, cw, ch, colours)
    local tex = Engine.Texture2D.New(cols * cw, rows * ch)
    for r = 0, rows - 1 do
        for c = 0, cols - 1 do
            local colour = colours(c, r)
            art.Fill(tex, c * cw, r * ch, cw, ch, colour)
            local bw = math.floor(cw / cols)
            art.Fill(tex, c * cw + c * bw, r * ch, bw, math.floor(ch / 4),
                Color(colour.r * 0.3, colour.g * 0.3, colour.b * 0.3, 1))
        end
    end
    tex:Apply()
    return tex
end

function art.Solid(w, h, colour)
    local tex = Engine.Texture2D.New(w, h)
    art.Fill(tex, 0, 0, w, h, colour)
    tex:Apply()
    return tex
end

function art.SpriteOf(tex)
    return Engine.Sprite.Create(tex, Rect(0, 0, tex.width, tex.height), Vector2(0.5, 0.5))
end

return art
