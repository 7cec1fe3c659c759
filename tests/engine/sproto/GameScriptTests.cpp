#include <gtest/gtest.h>

#include "tests/engine/sproto/SprotoLua.h"

// A game-style script drives the whole stack: our sprotoparser.lua and sproto.lua over sproto.core.
TEST(SprotoGameScript, ParsesTalksRpcAndSavesState) {
    SprotoLua lua;
    const SprotoLua::Result r = lua.RunFile("tests/engine/sproto/lua/GameSession.lua");
    EXPECT_TRUE(r.mOk) << r.mValue;
    EXPECT_EQ(r.mValue, "ok");
}

// Each state keeps the field names of every schema it encodes with; schemas with the same type and tags
// but other names, and a schema loaded after another was freed (perhaps at the same address), must each
// read and write their own names.
TEST(SprotoGameScript, EverySchemaKeepsItsOwnFieldNames) {
    SprotoLua lua;
    const SprotoLua::Result r = lua.Run(R"(
        local sproto = require "sproto"
        local a = sproto.parse ".P { name 0 : string  hp 1 : integer }"
        local b = sproto.parse ".P { title 0 : string  mp 1 : integer }"
        for round = 1, 3 do
            local fromA = a:decode("P", a:encode("P", { name = "x", hp = round }))
            local fromB = b:decode("P", b:encode("P", { title = "y", mp = round, name = "ignored" }))
            assert(fromA.name == "x" and fromA.hp == round and fromA.title == nil)
            assert(fromB.title == "y" and fromB.mp == round and fromB.name == nil)
            -- The same bytes read through the other schema take its names.
            local crossed = b:decode("P", a:encode("P", { name = "z", hp = 5 }))
            assert(crossed.title == "z" and crossed.mp == 5)
        end
        for round = 1, 20 do
            core.deleteproto(a.__cobj)
            a = sproto.parse(".P { n" .. round .. " 0 : integer }")
            local got = a:decode("P", a:encode("P", { ["n" .. round] = round }))
            assert(got["n" .. round] == round and got.name == nil, round)
        end
        return "ok"
    )");
    EXPECT_TRUE(r.mOk) << r.mValue;
    EXPECT_EQ(r.mValue, "ok");
}
