-- What a game does with the schema layer: parse its schema text at start-up, talk RPC through a client
-- and a server host, and save its state with pencode/pdecode. Every step checks the exact bytes.
local sproto = require "sproto"

local function unhex(h)
    return (h:gsub("%s", ""):gsub("..", function(x) return string.char(tonumber(x, 16)) end))
end

local function same(a, b)
    if type(a) ~= "table" or type(b) ~= "table" then return a == b end
    for k, v in pairs(a) do if not same(v, b[k]) then return false end end
    for k in pairs(b) do if a[k] == nil then return false end end
    return true
end

local sp = sproto.parse [[
.package { type 0 : integer   session 1 : integer }
.P { k 0 : string   v 1 : integer }
.S { n 0 : integer   t 2 : string }
.M {
    i 0 : integer      b 1 : boolean      s 2 : string       x 3 : binary
    d 4 : double       f 5 : integer(2)   c 7 : S            ia 8 : *integer
    ba 9 : *boolean    sa 10 : *string    da 11 : *double    ca 12 : *S
    ck 13 : *S(n)      mp 14 : *P()       fa 15 : *integer(3)
}
hello 3 { request S   response { ok 0 : boolean } }
bye 5 { response nil }
]]

local server, client = sp:host(), sp:host()
local send = client:attach(sp)

-- A request with a session, and its answer.
local req = send("hello", { n = 1, t = "a" }, 7)
assert(req == unhex "55 02 08 10 03 45 04 01 01 04 61")
local kind, name, args, respond = server:dispatch(req)
assert(kind == "REQUEST" and name == "hello" and same(args, { n = 1, t = "a" }) and respond)
local answer = respond { ok = true }
assert(answer == unhex "55 02 01 10 01 01 04")
local session, result
kind, session, result = client:dispatch(answer)
assert(kind == "RESPONSE" and session == 7 and same(result, { ok = true }))
-- The session is used up: the same answer again is refused.
local ok, err = pcall(client.dispatch, client, answer)
assert(not ok and err:find("Unknown session", 1, true), err)

-- `response nil`: the answer is a bare header, and giving it a body is a script error.
req = send("bye", nil, 9)
assert(req == unhex "15 02 0c 14")
kind, name, args, respond = server:dispatch(req)
assert(kind == "REQUEST" and name == "bye" and args == nil and respond)
ok, err = pcall(respond, {})
assert(not ok and err:find("bad argument #2 to 'encode' (nil expected, got table)", 1, true), err)
answer = respond()
assert(answer == unhex "15 02 01 14")
kind, session, result = client:dispatch(answer)
assert(kind == "RESPONSE" and session == 9 and result == nil)

-- Without a session there is nobody to answer.
req = send("hello", { n = 2 })
assert(req == unhex "55 01 08 01 06")
kind, name, args, respond = server:dispatch(req)
assert(kind == "REQUEST" and name == "hello" and same(args, { n = 2 }) and respond == nil)

-- Look-ups by name and by tag meet in one cache; missing parts are nothing, not errors.
assert(sp:queryproto("hello") == sp:queryproto(3))
assert(sp:exist_type("M") and not sp:exist_type("Q") and sp:exist_proto("bye") and not sp:exist_proto(4))
assert(same(sp:default("hello", "REQUEST"), { n = 0, t = "" }))
assert(same(sp:default("hello", "RESPONSE"), { ok = false }))
assert(sp:default("bye", "REQUEST") == nil)
assert(sp:request_encode("bye", nil) == "" and sp:request_decode("bye", "") == nil)
assert(sp:response_decode("hello", sp:response_encode("hello", { ok = true })).ok == true)

-- The common sproto Lua API: a missing part takes any table and gives an empty message and the tag;
-- response_decode also tells the bytes it took; pack and unpack sit on the module.
local bin, tag = sp:request_encode("bye", { ignored = 1 })
assert(bin == "" and tag == sp:queryproto("bye").tag)
bin, tag = sp:response_encode("bye", { ignored = 1 })
assert(bin == "" and tag == sp:queryproto("bye").tag)
local resp = sp:response_encode("hello", { ok = true })
local decoded, used = sp:response_decode("hello", resp .. "\0\0")
assert(decoded.ok == true and used == #resp)
assert(select("#", sp:response_decode("bye", "")) == 2)
assert(sproto.unpack(sproto.pack(resp)):sub(1, #resp) == resp)

-- Saving and loading a game state.
local state = {
    i = 100000, b = true, s = "Alice", x = "\0\1\2\255", d = 0.25, f = 12.5,
    c = { n = 40000, t = "guild" },
    ia = { 5, -6, 2 ^ 40 }, ba = { true, false }, sa = { "sword", "", "shield" }, da = { 1.5, -2 },
    ca = { { n = 1 }, { t = "two" }, {} },
    ck = { [10] = { n = 10, t = "ten" }, [20] = { n = 20 } },
    mp = { hp = 10, mp = 3, [""] = 0 },
    fa = { 1.5, -0.25 },
}
local saved = sp:pencode("M", state)
assert(#saved < #sp:encode("M", state))
assert(same(sp:pdecode("M", saved), state))

-- The same save read through the shared-schema path another state would use.
local core = require "sproto.core"
core.saveproto(sp.__cobj, 1)
local shared = sproto.sharenew(core.loadproto(1))
assert(same(shared:pdecode("M", saved), state))

return "ok"
