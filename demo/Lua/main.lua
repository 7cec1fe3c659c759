-- The demo game's entry: the host runs this file and its main once the update has finished.
local menu = require "menu.menu"

function main()
    DEMO = {}
    DEMO.screen = menu.Build()
    Util.Log("Demo menu " .. (DEMO.screen and "built" or "skipped: no UI root"))
end

function Update()
    menu.Update()
end
