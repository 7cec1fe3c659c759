-- The script-side face of sproto.core: schema objects with cached type and protocol look-ups, and the
-- RPC host that frames a request or response as header (the package type) + body, zero-packed.
local core = require "sproto.core"

local sproto = {}
local host = {}

local weak = { __mode = "kv" }
local sprotoMeta = { __index = sproto }
local hostMeta = { __index = host }

local function wrap(cobj)
    return setmetatable({
        __cobj = cobj,
        __tcache = setmetatable({}, weak),
        __pcache = setmetatable({}, weak),
    }, sprotoMeta)
end

-- Loads a binary schema. Schemas are never freed: 5.1 has no __gc on tables, and a schema may be shared
-- through the global slots.
function sproto.new(bin)
    return wrap(assert(core.newproto(bin)))
end

-- Wraps a schema handle taken from core.loadproto, shared with other states.
function sproto.sharenew(cobj)
    return wrap(cobj)
end

function sproto.parse(text)
    local parser = require "sprotoparser"
    return sproto.new(parser.parse(text))
end

local function querytype(self, typename)
    local st = self.__tcache[typename]
    if not st then
        st = core.querytype(self.__cobj, typename)
        if not st then
            error("unknown type " .. tostring(typename), 3)
        end
        self.__tcache[typename] = st
    end
    return st
end

-- Protocol record { name, tag, request, response }, cached under both its name and its tag.
local function queryproto(self, key)
    local p = self.__pcache[key]
    if not p then
        local a, request, response = core.protocol(self.__cobj, key)
        if not a then
            error("unknown protocol " .. tostring(key), 3)
        end
        if type(key) == "number" then
            p = { name = a, tag = key, request = request, response = response }
        else
            p = { name = key, tag = a, request = request, response = response }
        end
        -- Parts with no message: absent, or the `response nil` sentinel, which is no type at all.
        p.norequest = request == nil or not pcall(core.default, request)
        p.noresponse = response == nil or not pcall(core.default, response)
        self.__pcache[p.name] = p
        self.__pcache[p.tag] = p
    end
    return p
end

function sproto:exist_type(typename)
    return self.__tcache[typename] ~= nil or core.querytype(self.__cobj, typename) ~= nil
end

function sproto:exist_proto(key)
    return self.__pcache[key] ~= nil or core.protocol(self.__cobj, key) ~= nil
end

function sproto:queryproto(key)
    return queryproto(self, key)
end

-- The type from the cache without a call: these are what a game calls for every message.
function sproto:encode(typename, tbl)
    return core.encode(self.__tcache[typename] or querytype(self, typename), tbl)
end

function sproto:decode(typename, ...)
    return core.decode(self.__tcache[typename] or querytype(self, typename), ...)
end

function sproto:pencode(typename, tbl)
    return core.pack(core.encode(self.__tcache[typename] or querytype(self, typename), tbl))
end

function sproto:pdecode(typename, ...)
    return core.decode(self.__tcache[typename] or querytype(self, typename), core.unpack(...))
end

-- Default values of a type, or of a protocol's "REQUEST" or "RESPONSE" part; nil when that part is absent.
function sproto:default(name, part)
    local st
    if part == nil then
        st = querytype(self, name)
    else
        local p = queryproto(self, name)
        if part == "REQUEST" then
            st = p.request
        elseif part == "RESPONSE" then
            st = p.response
        else
            error("part must be REQUEST or RESPONSE, got " .. tostring(part), 2)
        end
        if st == nil then
            return nil
        end
    end
    return core.default(st)
end

-- A protocol without a request (or response) type has an empty message for it, whatever table is given,
-- and decodes to nothing: what games written for the common sproto Lua API expect.
function sproto:request_encode(key, tbl)
    local p = queryproto(self, key)
    if p.norequest then
        return "", p.tag
    end
    return core.encode(p.request, tbl), p.tag
end

function sproto:response_encode(key, tbl)
    local p = queryproto(self, key)
    if p.noresponse then
        return "", p.tag
    end
    return core.encode(p.response, tbl)
end

function sproto:request_decode(key, ...)
    local p = queryproto(self, key)
    return (core.decode(p.request, ...)), p.name
end

-- The decoded table and the bytes it took (the rest of the buffer may hold padding or another message).
function sproto:response_decode(key, ...)
    local p = queryproto(self, key)
    if p.noresponse then
        return nil, 0
    end
    return core.decode(p.response, ...)
end

-- The zero-packing of the wire format, for messages sent outside an RPC host.
sproto.pack = core.pack
sproto.unpack = core.unpack

---------------------------------------------------------------- RPC

-- packagename names the header type (default "package"), with fields type, session and optionally ud.
function sproto:host(packagename)
    packagename = packagename or "package"
    local package = core.querytype(self.__cobj, packagename)
    assert(package, "type " .. packagename .. " not found")
    return setmetatable({
        __proto = self,
        __package = package,
        __header = {},
        __session = {},
    }, hostMeta)
end

local function frame(header, body)
    return core.pack(body and header .. body or header)
end

-- Returns send(name, args, session, ud) -> packed request for the protocols of `sp`. With a session, the
-- host remembers what the answer will hold: a response type, the no-body sentinel, or true for none.
function host:attach(sp)
    return function(name, args, session, ud)
        local p = queryproto(sp, name)
        local h = self.__header
        h.type, h.session, h.ud = p.tag, session, ud
        local header = core.encode(self.__package, h)
        if session then
            self.__session[session] = p.response or true
        end
        if p.request then
            return frame(header, core.encode(p.request, args))
        end
        return frame(header)
    end
end

local function responder(self, response, session)
    return function(args, ud)
        local h = self.__header
        h.type, h.session, h.ud = nil, session, ud
        local header = core.encode(self.__package, h)
        if response then
            return frame(header, core.encode(response, args))
        end
        return frame(header)
    end
end

-- "REQUEST", name, args, responder|nil, ud    or    "RESPONSE", session, result, ud
function host:dispatch(...)
    local bin = core.unpack(...)
    local h = self.__header
    h.type, h.session, h.ud = nil, nil, nil
    local _, used = core.decode(self.__package, bin, h)
    -- The body keeps the packer's zero padding; the decoder stops at the end of the message.
    local body = bin:sub(used + 1)
    local session, ud = h.session, h.ud
    if h.type then
        local p = queryproto(self.__proto, h.type)
        local args
        if p.request then
            args = core.decode(p.request, body)
        end
        if session then
            return "REQUEST", p.name, args, responder(self, p.response, session), ud
        end
        return "REQUEST", p.name, args, nil, ud
    end
    assert(session, "session not found")
    local response = assert(self.__session[session], "Unknown session")
    self.__session[session] = nil
    if response == true then
        return "RESPONSE", session, nil, ud
    end
    return "RESPONSE", session, (core.decode(response, body)), ud
end

return sproto
