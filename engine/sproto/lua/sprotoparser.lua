-- Schema text to the binary schema sproto.core loads, in plain Lua 5.1.
--
--   .Type { field tag : [*]type[(x)]   .Nested { ... } }
--   proto tag { request Type|{...}   response Type|{...}|nil }
--
-- type is integer, boolean, string, binary, double or a type name; (x) is a precision on integer, a key
-- field on a struct array, and () makes a struct array a map. '#' starts a comment.
--
-- The output is byte for byte what games' own parser writes: types sorted by full name in byte order,
-- fields and protocols by tag, every value inline and every gap a run of one-tag skips.
local parser = {}

local BUILDIN = { integer = 0, boolean = 1, string = 2, binary = 2, double = 3 }
local MAX_TAG = 32766
local MAX_PRECISION = 9

local floor = math.floor
local char = string.char
local concat = table.concat

local function fail(chunk, line, fmt, ...)
    error(("%s:%d: " .. fmt):format(chunk, line, ...), 0)
end

---------------------------------------------------------------- tokens

local function tokenize(text, chunk)
    local tokens = {}
    local pos, line, len = 1, 1, #text
    while pos <= len do
        local c = text:sub(pos, pos)
        if c == "\n" then
            line = line + 1
            pos = pos + 1
        elseif c:match("%s") then
            pos = pos + 1
        elseif c == "#" then
            pos = text:find("\n", pos, true) or len + 1
        elseif c:match("[%a_]") then
            -- A dotted reference (Outer.Inner) is one name; a definition's leading dot is a symbol.
            local _, e = text:find("^[%a_][%w_]*", pos)
            while text:find("^%.[%a_]", e + 1) do
                _, e = text:find("^%.[%a_][%w_]*", e + 1)
            end
            tokens[#tokens + 1] = { kind = "name", value = text:sub(pos, e), line = line }
            pos = e + 1
        elseif c:match("%d") then
            local _, e = text:find("^%d+", pos)
            if text:find("^[%a_]", e + 1) then
                fail(chunk, line, "bad number %q", text:match("^[%w_]+", pos))
            end
            tokens[#tokens + 1] = { kind = "number", value = tonumber(text:sub(pos, e)), line = line }
            pos = e + 1
        elseif c:match("[%.{}:%*%(%)]") then
            tokens[#tokens + 1] = { kind = c, line = line }
            pos = pos + 1
        else
            fail(chunk, line, "unexpected character %q", c)
        end
    end
    tokens[#tokens + 1] = { kind = "end", line = line }
    return tokens
end

---------------------------------------------------------------- syntax

local Reader = {}
Reader.__index = Reader

local function describe(token)
    if token.kind == "name" or token.kind == "number" then
        return ("%q"):format(tostring(token.value))
    end
    return token.kind == "end" and "end of text" or ("'" .. token.kind .. "'")
end

function Reader:peek()
    return self.tokens[self.pos]
end

function Reader:take(kind, what)
    local token = self.tokens[self.pos]
    if token.kind ~= kind then
        fail(self.chunk, token.line, "%s expected, got %s", what or ("'" .. kind .. "'"), describe(token))
    end
    self.pos = self.pos + 1
    return token
end

function Reader:accept(kind)
    local token = self.tokens[self.pos]
    if token.kind == kind then
        self.pos = self.pos + 1
        return token
    end
end

function Reader:tag()
    local token = self:take("number", "tag")
    if token.value > MAX_TAG then
        fail(self.chunk, token.line, "tag %d is past %d", token.value, MAX_TAG)
    end
    return token.value
end

function Reader:plainName(what)
    local token = self:take("name", what)
    if token.value:find(".", 1, true) then
        fail(self.chunk, token.line, "%s %q may not contain a dot", what, token.value)
    end
    return token.value, token.line
end

-- Adds a type and, recursively, the types nested in it.
function Reader:typeBody(fullname, line)
    if self.types[fullname] then
        fail(self.chunk, line, "type %s is defined twice", fullname)
    end
    local t = { name = fullname, fields = {}, line = line }
    self.types[fullname] = t
    self.typeCount = self.typeCount + 1
    local names, tags = {}, {}
    self:take("{")
    while not self:accept("}") do
        if self:accept(".") then
            local name, at = self:plainName("type name")
            self:typeBody(fullname .. "." .. name, at)
        else
            local name, at = self:plainName("field name")
            local tag = self:tag()
            self:take(":")
            local f = { name = name, tag = tag, line = at, scope = fullname }
            f.array = self:accept("*") ~= nil
            f.typename = self:take("name", "field type").value
            if self:accept("(") then
                local x = self:accept("name") or self:accept("number")
                f.extra = x and x.value or false
                self:take(")")
            end
            if names[name] then
                fail(self.chunk, at, "field %s.%s is defined twice", fullname, name)
            end
            if tags[tag] then
                fail(self.chunk, at, "tag %d of %s is used by %s and %s", tag, fullname, tags[tag], name)
            end
            names[name], tags[tag] = true, name
            t.fields[#t.fields + 1] = f
        end
    end
    table.sort(t.fields, function(a, b)
        return a.tag < b.tag
    end)
end

function Reader:protocol()
    local name, line = self:plainName("protocol name")
    local p = { name = name, tag = self:tag(), line = line }
    self:take("{")
    while not self:accept("}") do
        local part = self:take("name", "request or response")
        local which = part.value
        if which ~= "request" and which ~= "response" then
            fail(self.chunk, part.line, "request or response expected, got %q", which)
        end
        if p[which] or (which == "response" and p.confirm) then
            fail(self.chunk, part.line, "protocol %s has two %ss", name, which)
        end
        if self:peek().kind == "{" then
            local full = name .. "." .. which
            self:typeBody(full, part.line)
            p[which] = full
        else
            local ref = self:take("name", "type")
            if ref.value == "nil" and which == "response" then
                p.confirm = true
            else
                p[which] = { ref = ref.value, line = ref.line }
            end
        end
    end
    return p
end

---------------------------------------------------------------- meaning

-- Looks a type name up from the innermost scope out: A.B sees A.B.X, then A.X, then X.
local function resolve(types, scope, name)
    while true do
        local full = scope == "" and name or (scope .. "." .. name)
        if types[full] then
            return full
        end
        if scope == "" then
            return nil
        end
        scope = scope:match("^(.*)%.[^.]*$") or ""
    end
end

local function byteLess(a, b)
    -- string '<' follows the C library's collation, which is not byte order in every locale.
    for i = 1, math.min(#a, #b) do
        local x, y = a:byte(i), b:byte(i)
        if x ~= y then
            return x < y
        end
    end
    return #a < #b
end

local function checkField(chunk, types, f)
    local buildin = BUILDIN[f.typename]
    if buildin then
        f.buildin = buildin
        if f.typename == "binary" then
            f.kind = 1
        end
        if f.extra ~= nil then
            if f.typename ~= "integer" or type(f.extra) ~= "number" then
                fail(chunk, f.line, "%s(...) is not a type", f.typename)
            end
            if f.extra > MAX_PRECISION then
                fail(chunk, f.line, "precision %d is past %d", f.extra, MAX_PRECISION)
            end
            f.kind = f.extra
        end
        return
    end
    local full = resolve(types, f.scope, f.typename)
    if not full then
        fail(chunk, f.line, "undefined type %s in %s", f.typename, f.scope)
    end
    f.struct = full
    if f.extra == nil then
        return
    end
    if not f.array then
        fail(chunk, f.line, "only an array of %s can have a key", full)
    end
    local element = types[full].fields
    if f.extra == false then
        if #element ~= 2 then
            fail(chunk, f.line, "map element %s must have exactly two fields", full)
        end
        f.key, f.map = element[1].tag, true
        return
    end
    for _, e in ipairs(element) do
        if e.name == f.extra then
            if e.array or not BUILDIN[e.typename] then
                fail(chunk, f.line, "key %s of %s must be a scalar of a built-in type", e.name, full)
            end
            f.key = e.tag
            return
        end
    end
    fail(chunk, f.line, "%s has no field %s to key by", full, tostring(f.extra))
end

---------------------------------------------------------------- binary

local function word(v)
    return char(v % 256, floor(v / 256) % 256)
end

local function dword(v)
    return char(v % 256, floor(v / 256) % 256, floor(v / 65536) % 256, floor(v / 16777216) % 256)
end

-- One record; entries[tag] is a number (inline), true (inline 1) or a string (data part).
local function record(entries, maxTag)
    local fieldPart, dataPart = {}, {}
    local last = -1
    for tag = 0, maxTag do
        local e = entries[tag]
        if e ~= nil then
            for _ = last + 2, tag do
                fieldPart[#fieldPart + 1] = word(1)
            end
            if type(e) == "string" then
                fieldPart[#fieldPart + 1] = word(0)
                dataPart[#dataPart + 1] = dword(#e) .. e
            else
                fieldPart[#fieldPart + 1] = word(((e == true and 1 or e) + 1) * 2)
            end
            last = tag
        end
    end
    return word(#fieldPart) .. concat(fieldPart) .. concat(dataPart)
end

local function array(records)
    local parts = {}
    for i, r in ipairs(records) do
        parts[i] = dword(#r) .. r
    end
    return concat(parts)
end

local function emit(types, typeIndex, names, protocols)
    local typeRecords = {}
    for i, name in ipairs(names) do
        local fields = {}
        for j, f in ipairs(types[name].fields) do
            fields[j] = record({
                [0] = f.name,
                [1] = f.buildin,
                [2] = f.struct and typeIndex[f.struct] or f.kind,
                [3] = f.tag,
                [4] = f.array or nil,
                [5] = f.key,
                [6] = f.map,
            }, 6)
        end
        if #fields == 0 then
            typeRecords[i] = record({ [0] = name }, 0)
        else
            typeRecords[i] = record({ [0] = name, [1] = array(fields) }, 1)
        end
    end
    local protocolRecords = {}
    for i, p in ipairs(protocols) do
        protocolRecords[i] = record({
            [0] = p.name,
            [1] = p.tag,
            [2] = p.request and typeIndex[p.request],
            [3] = p.response and typeIndex[p.response],
            [4] = p.confirm,
        }, 4)
    end
    if #protocolRecords > 0 then
        return record({ [0] = array(typeRecords), [1] = array(protocolRecords) }, 1)
    elseif #typeRecords > 0 then
        return record({ [0] = array(typeRecords) }, 0)
    end
    return record({}, -1)
end

---------------------------------------------------------------- entry point

-- Returns the binary schema for `text`; raises "chunk:line: message" on the first problem.
function parser.parse(text, chunk)
    chunk = chunk or "=text"
    local r = setmetatable({
        tokens = tokenize(text, chunk), pos = 1, chunk = chunk, types = {}, typeCount = 0,
    }, Reader)
    local protocols, protocolNames, protocolTags = {}, {}, {}
    while not r:accept("end") do
        if r:accept(".") then
            local name, line = r:plainName("type name")
            r:typeBody(name, line)
        else
            local p = r:protocol()
            if protocolNames[p.name] then
                fail(chunk, p.line, "protocol %s is defined twice", p.name)
            end
            if protocolTags[p.tag] then
                local other = protocolTags[p.tag]
                fail(chunk, p.line, "tag %d is used by protocols %s and %s", p.tag, other, p.name)
            end
            protocolNames[p.name], protocolTags[p.tag] = true, p.name
            protocols[#protocols + 1] = p
        end
    end

    local types = r.types
    for _, t in pairs(types) do
        for _, f in ipairs(t.fields) do
            checkField(chunk, types, f)
        end
    end
    for _, p in ipairs(protocols) do
        for _, which in ipairs({ "request", "response" }) do
            local ref = p[which]
            if type(ref) == "table" then
                p[which] = resolve(types, p.name, ref.ref) or resolve(types, "", ref.ref)
                    or fail(chunk, ref.line, "undefined type %s in protocol %s", ref.ref, p.name)
            end
        end
    end
    table.sort(protocols, function(a, b)
        return a.tag < b.tag
    end)

    local names = {}
    for name in pairs(types) do
        names[#names + 1] = name
    end
    table.sort(names, byteLess)
    if #names > MAX_TAG + 1 then
        fail(chunk, 1, "more than %d types", MAX_TAG + 1)
    end
    local typeIndex = {}
    for i, name in ipairs(names) do
        typeIndex[name] = i - 1
    end
    return emit(types, typeIndex, names, protocols)
end

return parser
