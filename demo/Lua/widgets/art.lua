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

-- A little figure on a sheet of 4 columns (walking frames) x 4 rows (Up, Right, Left, Down from the
-- bottom), 32 x 32 texels a cell: legs that swing with the column, a body in the row's colour, a head
-- whose eyes show the facing.
function art.Walker(colours)
    local tex = Engine.Texture2D.New(128, 128)
    local skin, dark, hair = Color(1, 0.85, 0.7, 1), Color(0.15, 0.1, 0.1, 1), Color(0.35, 0.2, 0.1, 1)
    for r = 0, 3 do
        for c = 0, 3 do
            local x, y = c * 32, r * 32
            local swing = (c % 2 == 0) and 0 or 3
            art.Fill(tex, x + 10 - swing, y, 4, 8, dark)
            art.Fill(tex, x + 18 + swing, y, 4, 8, dark)
            art.Fill(tex, x + 8, y + 8, 16, 14, colours[r + 1])
            art.Fill(tex, x + 10, y + 22, 12, 10, skin)
            art.Fill(tex, x + 10, y + 29, 12, 3, hair)
            if r == 0 then art.Fill(tex, x + 10, y + 22, 12, 7, hair) end            -- Up: the back of the head
            if r == 1 then art.Fill(tex, x + 18, y + 25, 2, 2, dark) end              -- Right
            if r == 2 then art.Fill(tex, x + 12, y + 25, 2, 2, dark) end              -- Left
            if r == 3 then
                art.Fill(tex, x + 13, y + 25, 2, 2, dark)                             -- Down: both eyes
                art.Fill(tex, x + 17, y + 25, 2, 2, dark)
            end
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
