-- The game's moves: taps on cards, pairs, the clock, the end of a game.
local rules = require "game.rules"
local state = require "game.state"
local board = require "game.board"

local play = {}

local sound, clip, timer

local function Log(text)
    Util.Log("memory: " .. text)
end

local function ShowScore()
    play.ui.score.text = "Score: " .. state.score
end

function play.NewGame()
    if play.ui then Engine.Object.Destroy(play.ui.root) end
    state.Reset()
    local symbols = rules.Deal()
    play.ui = board.Build(symbols, function(i) play.Tap(i) end)
    for i, symbol in ipairs(symbols) do
        state.board[i] = { symbol = symbol, faceUp = false, matched = false, ui = play.ui.cards[i] }
    end
    play.ui.best.text = "Best: " .. Engine.PlayerPrefs.GetInt("memory.best", 0)
    Log("dealt " .. table.concat(symbols, " "))
end

function play.Start()
    sound = LuaHelper.GetSoundManager()
    clip = sound and sound:LoadAudioClip("Sound/flip.wav")
    timer = LuaHelper.GetTimerManager()
    timer:StartTimer(0.1)
    timer:AddTimerEvent("memory.clock", 1, function() play.Tick() end)
    play.NewGame()
end

function play.Tick()
    state.seconds = state.seconds + 1
    play.ui.time.text = "Time: " .. state.seconds .. " s"
end

local function Flip(i, faceUp)
    local card = state.board[i]
    card.faceUp = faceUp
    board.Turn(card.ui, faceUp, card)
    if faceUp and clip then sound:Play(clip) end
end

function play.Tap(i)
    local card = state.board[i]
    if not card or state.busy or card.faceUp or card.matched then return end
    Flip(i, true)
    if not state.first then
        state.first = i
        return
    end
    local a = state.board[state.first]
    local first = state.first
    state.first = nil
    state.moves = state.moves + 1
    if rules.IsMatch(a, card) then
        a.matched, card.matched = true, true
        board.MarkMatched(a.ui)
        state.streak = state.streak + 1
        state.pairs = state.pairs + 1
        state.score = state.score + rules.PairScore(state.streak)
        ShowScore()
        Log("pair " .. card.symbol .. " (cards " .. first .. " and " .. i .. "), score " .. state.score)
        if rules.Won(state) then play.Won() end
    else
        state.streak = 0
        state.busy = true
        Log("no pair: cards " .. first .. " and " .. i)
        -- The two cards stay up for 0.6 s of game time, then turn back.
        timer:AddTimerEvent("memory.unflip", 0.6, function()
            Flip(first, false)
            Flip(i, false)
            state.busy = false
        end, 1)
    end
end

function play.Won()
    local best = Engine.PlayerPrefs.GetInt("memory.best", 0)
    if state.score > best then
        Engine.PlayerPrefs.SetInt("memory.best", state.score)
        play.ui.best.text = "Best: " .. state.score
    end
    Engine.PlayerPrefs.SetInt("memory.games", Engine.PlayerPrefs.GetInt("memory.games", 0) + 1)
    Engine.PlayerPrefs.Save()
    Log("won with " .. state.score .. " points in " .. state.moves .. " moves")
    MessageBox.Show("You won with " .. state.score .. " points! Play again?", MessageBox.YES + MessageBox.NO,
        function(answer)
            Log("answer " .. (answer == MessageBox.YES and "yes" or "no"))
            if answer == MessageBox.YES then play.NewGame() end
        end)
end

return play
