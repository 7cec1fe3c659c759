-- A memory game: sixteen cards, find the eight pairs.
local play = require "game.play"

function main()
    play.Start()
end
