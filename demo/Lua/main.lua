-- The demo game's entry: the host runs this file and its main once the update has finished.
local menu = require "menu.menu"
require "services.chat"  -- the socket service's `network` handlers, which it calls from the start

function main()
    DEMO = {}
    DEMO.screen = menu.Build()
    Util.Log("Demo menu " .. (DEMO.screen and "built" or "skipped: no UI root"))
end

function Update()
    menu.Update()
end
