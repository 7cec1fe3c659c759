-- The game's own Lua tests: `quarzel test` runs them in the running game once main() has run, each
-- function named test... in a coroutine of its own, so a test may wait frames or game time.
local rules = require "game.rules"
local state = require "game.state"
local play = require "game.play"

local T = {}

-- Two cards of the board with the same symbol (same = true) or with different ones.
local function TwoCards(same)
    for a = 1, 16 do
        for b = a + 1, 16 do
            if (state.board[a].symbol == state.board[b].symbol) == same then return a, b end
        end
    end
end

function T.test_the_deal_has_two_cards_of_each_symbol()
    local cards = rules.Deal()
    assert(#cards == 16, "16 cards, got " .. #cards)
    local seen = {}
    for _, symbol in ipairs(cards) do seen[symbol] = (seen[symbol] or 0) + 1 end
    for _, symbol in ipairs(rules.SYMBOLS) do
        assert(seen[symbol] == 2, symbol .. " is dealt " .. tostring(seen[symbol]) .. " times")
    end
end

function T.test_pairs_in_a_row_score_more()
    assert(rules.PairScore(1) == 10, "the first pair")
    assert(rules.PairScore(3) == 30, "the third pair in a row")
end

function T.test_a_pair_scores_and_stays_up()
    play.NewGame()
    local a, b = TwoCards(true)
    play.Tap(a)
    play.Tap(b)
    assert(state.pairs == 1 and state.score == 10, "score " .. state.score)
    coroutine.wait(0.5)
    assert(state.board[a].matched and state.board[b].faceUp, "the pair stays up")
end

function T.test_a_miss_turns_back_after_a_while()
    play.NewGame()
    local a, b = TwoCards(false)
    play.Tap(a)
    play.Tap(b)
    assert(state.busy, "taps wait while a miss shows")
    local other = (a ~= 16 and b ~= 16) and 16 or ((a ~= 15 and b ~= 15) and 15 or 14)
    play.Tap(other)
    assert(not state.board[other].faceUp, "a tap while the miss shows does nothing")
    coroutine.wait(0.7)
    assert(not state.busy and not state.board[a].faceUp and not state.board[b].faceUp, "both turned back")
end

return T
