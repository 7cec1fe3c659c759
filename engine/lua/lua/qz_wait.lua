-- The wait helpers around the host's coroutine waits (coroutine.step, wait, waitforendofframe, www, stop):
--   local co = coroutine.start(function()
--       coroutine.wait(0.5)              -- half a second of game time
--       local req = Engine.WebRequest.Get(url)
--       coroutine.www(req)               -- until the request is done
--       coroutine.step()                 -- the next frame
--   end)
--   coroutine.stop(co)                   -- its pending wait is dropped; it never resumes
local create, resume = coroutine.create, coroutine.resume
local traceback = debug and debug.traceback

-- Creates a coroutine and runs it until its first wait. An error before that reaches the caller, with the
-- coroutine's traceback; later errors go to the log when the host resumes it.
function coroutine.start(f, ...)
    local co = create(f)
    local ok, err = resume(co, ...)
    if not ok then
        error(traceback and traceback(co, err) or err, 2)
    end
    return co
end

-- Runs f after the given seconds of game time, in a coroutine of its own.
function coroutine.delay(seconds, f, ...)
    local args, n = {...}, select("#", ...)
    return coroutine.start(function()
        coroutine.wait(seconds)
        f(unpack(args, 1, n))
    end)
end
