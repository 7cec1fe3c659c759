-- The chat of the services screen: sproto RPC over the socket service's framed messages. Each line is a
-- `say` request with a session; the demo's server is an echo, so the request comes back, the demo answers
-- it as a chat server would, and that answer comes back as the response to the session: the line is then
-- marked as delivered. The server's address is the configuration key CHAT_SERVER ("host:port"), which
-- `quarzel demo` sets to the echo server it starts.
local sproto = require "sproto"

local chat = { lines = {}, status = "offline", delivered = 0 }

local proto = sproto.parse [[
.package { type 0 : integer  session 1 : integer }
say 1 { request { from 0 : string  text 1 : string }  response { ok 0 : boolean } }
]]
local host = proto:host "package"
local request = host:attach(proto)
local session = 0
local pending = {}  -- session -> the line it sent

local MAX_LINES = 7

local function Show()
    if chat.onChange then chat.onChange() end
end

local function Add(text)
    table.insert(chat.lines, text)
    while #chat.lines > MAX_LINES do table.remove(chat.lines, 1) end
    Show()
end

local function Net()
    return LuaHelper.GetNetManager()
end

local function Send(packed)
    local buffer = ByteBuffer.New()
    buffer:WriteBuffer(packed)
    Net():SendMessage(buffer)
end

function chat.Address()
    local address = GameConfig.Get("CHAT_SERVER") or ""
    local h, p = address:match("^([^:]+):(%d+)$")
    return h, tonumber(p)
end

function chat.Connect()
    local h, p = chat.Address()
    if not h then
        chat.status = "offline: no CHAT_SERVER in the configuration"
        Show()
        return
    end
    chat.status = "connecting to " .. h .. ":" .. p
    Show()
    Net():Connect(h, p)
end

function chat.Say(text)
    if not Net():IsConnected() then
        Add("(not connected) " .. text)
        return
    end
    session = session + 1
    pending[session] = text
    Add("me: " .. text)
    Send(request("say", { from = "demo", text = text }, session))
end

-- What the socket service hands over: a message is a whole sproto packet.
network = {}

function network.start()
    chat.Connect()
end

function network.onconnected()
    chat.status = "online"
    Add("connected to the chat server")
end

function network.onconnectfailed(reason)
    chat.status = "offline: " .. tostring(reason)
    Show()
end

function network.ondisconnected(reason)
    chat.status = "offline: " .. tostring(reason)
    Add("disconnected")
end

function network.onexception(reason)
    chat.status = "offline: " .. tostring(reason)
    Add("connection error")
end

function network.onmessage(buffer)
    local ok, kind, a, b, respond = pcall(host.dispatch, host, buffer:ReadBuffer())
    if not ok then
        Add("(a message the chat cannot read)")
        return
    end
    if kind == "REQUEST" then
        -- The server side of the exchange: show the line and answer it.
        Add(b.from .. " says: " .. b.text)
        if respond then Send(respond({ ok = true })) end
    else
        local text = pending[a]
        pending[a] = nil
        if text and b and b.ok then
            chat.delivered = chat.delivered + 1
            chat.status = "online, " .. chat.delivered .. " delivered"
            Show()
        end
    end
end

return chat
