-- The rules of the memory game: the deal, what makes a pair and what a pair scores.
local rules = {}

rules.PAIRS = 8
rules.SYMBOLS = { "A", "B", "C", "D", "E", "F", "G", "H" }

-- Sixteen cards, two of each symbol, shuffled with the engine's random numbers (seeded by the host).
function rules.Deal()
    local cards = {}
    for i = 1, rules.PAIRS do
        cards[#cards + 1] = rules.SYMBOLS[i]
        cards[#cards + 1] = rules.SYMBOLS[i]
    end
    for i = #cards, 2, -1 do
        local j = Util.RandomInt(1, i + 1)
        cards[i], cards[j] = cards[j], cards[i]
    end
    return cards
end

function rules.IsMatch(a, b)
    return a.symbol == b.symbol
end

-- Pairs found in a row score more: 100, 200, 300 ...
function rules.PairScore(streak)
    return 100 * streak
end

function rules.Won(state)
    return state.pairs == rules.PAIRS
end

return rules
