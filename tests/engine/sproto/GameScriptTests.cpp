#include <gtest/gtest.h>

#include "tests/engine/sproto/SprotoLua.h"

// A game-style script drives the whole stack: our sprotoparser.lua and sproto.lua over sproto.core.
TEST(SprotoGameScript, ParsesTalksRpcAndSavesState) {
    SprotoLua lua;
    const SprotoLua::Result r = lua.RunFile("tests/engine/sproto/lua/GameSession.lua");
    EXPECT_TRUE(r.mOk) << r.mValue;
    EXPECT_EQ(r.mValue, "ok");
}
