-- The game's state, kept in one table so that a reload of the code keeps it.
local state = {
    board = {},     -- card index -> { symbol, faceUp, matched, button, label, image }
    first = nil,    -- the index of the card turned first, waiting for its partner
    busy = false,   -- two unmatched cards are showing; taps wait until they turn back
    score = 0,
    pairs = 0,
    streak = 0,
    moves = 0,
    seconds = 0,
}

function state.Reset()
    state.board = {}
    state.first = nil
    state.busy = false
    state.score, state.pairs, state.streak, state.moves, state.seconds = 0, 0, 0, 0, 0
end

return state
