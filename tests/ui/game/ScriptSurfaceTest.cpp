// What scripts see of the pieces: the bound classes, the hidden ones through reflection, callbacks.
#include "engine/physics/Physics2D.h"
#include "tests/scripting/surface/SurfaceFixture.h"

namespace SurfaceTest {
namespace {

using PiecesSurface = Surface;

// The map text starts with "rows,columns", here 2 by 3, and a 1 is a walkable cell. Points are
// (row, column), so the only way from (0, 0) to (1, 2) runs along the top row and then down its
// last column.
TEST_F(PiecesSurface, PathFinderAndItsCellsAreConstructibleFromScripts) {
    Run(R"(
        map = AStar.New("2,3\n1,1,1\n0,0,1\n")
        map:SetMapWidthAndHeigth(200, 300)
        path = map:FindPath(AStarPoint.New(0, 0), AStarPoint.New(1, 2))
        out = {}
        for i, p in ipairs(path) do out[#out + 1] = p:ToString() end
    )");
    EXPECT_EQ(Str("table.concat(out, ' | ')"), "0, 0 | 0, 1 | 0, 2 | 1, 2");
    EXPECT_TRUE(True("map:CanMove(0, 2) and not map:CanMove(1, 0)"));
    // The expected values fit cells of 100 by 100 around the map's centre, with the row driving x
    // and the column y: row 1 gives -100 + 150 = 50, column 0 gives -150 + 50 = -100.
    EXPECT_TRUE(True("map:GetPosition(path[4]).x == 50 and map:GetPosition(path[1]).y == -100"));
    // Distance is the sum of both differences, 2 + 3 = 5, not the straight line.
    EXPECT_TRUE(True("AStarPoint.New().canRun == false and AStarPoint.New(3, 7):Distance(AStarPoint.New(1, 10)) == 5"));
    EXPECT_NE(ErrorOf("AStar.New(5, 6)").find("invalid arguments to ctor method: AStar.New"), std::string::npos);
    EXPECT_NE(ErrorOf("AStar.New('x,3')").find("line 1"), std::string::npos);
}

TEST_F(PiecesSurface, AesToolIsReachedThroughReflectionOnly) {
    EXPECT_TRUE(True("AesTool == nil"));
    Run(R"(
        local encrypt = reflection.getmethod("AesTool", "Encrypt", 2)
        local decrypt = reflection.getmethod("AesTool", "Decrypt", 2)
        cipher = encrypt("Hello, Quarzel!", "secret")
        plain = decrypt(cipher, "secret")
        ok, err = pcall(decrypt, cipher, "wrong key")
        fmtOk, fmtErr = pcall(decrypt, "not base64!", "secret")
    )");
    // A literal is compared as well as the round trip, because a change made to both Encrypt and
    // Decrypt would still round-trip but could no longer read older ciphertext.
    EXPECT_EQ(Str("cipher"), "6gWffEk50/wZnUQ0qM986A==");
    EXPECT_EQ(Str("plain"), "Hello, Quarzel!");
    // A wrong key shows up only as bad padding after decryption; the fixed text and keys keep that
    // outcome the same on every run.
    EXPECT_TRUE(True("not ok and string.find(err, 'padding') ~= nil"));
    EXPECT_TRUE(True("not fmtOk and string.find(fmtErr, 'Base64') ~= nil"));
}

TEST_F(PiecesSurface, PiecesSitInTheirModulesAndTheBallBoxCallsBack) {
    EXPECT_TRUE(True("QZ_Game.QZText ~= nil and Disk ~= nil and RigidBodyBallRoot ~= nil and UIImageLoader ~= nil"));
    EXPECT_TRUE(True("QZ_Game.QZElasticList == nil and reflection.findtype('QZ_Game.QZElasticList') ~= nil"));
    // The hidden flag is read straight after endBall is assigned, before OnStart, so the ball must
    // be inactive by then. The trigger is entered twice with nil, yet the callback may run only
    // once. AddForce is called with and without its second argument to cover both forms.
    Run(R"(
        local go = Engine.GameObject.New("box")
        box = go:AddComponent("RigidBodyBallRoot")
        local ball = Engine.GameObject.New("end")
        ball.transform:SetParent(go.transform, false)
        ball.transform.localPosition = Vector3(5, 6, 0)
        box.endBall = ball:AddComponent("Rigidbody2D")
        hidden = not ball.activeSelf
        got = {}
        box:OnStart()
        box:OnEnd(function(obj) got[#got + 1] = obj.name end)
        box:OnTriggerEnter2D(nil)
        box:OnTriggerEnter2D(nil)
        local body = Engine.GameObject.New("body"):AddComponent("Rigidbody2D")
        body:AddForce(Vector2(3, 0))
        body:AddForce(Vector2(0, 4), 1)
        physicsOk = Engine.Rigidbody2D ~= nil and Engine.CircleCollider2D ~= nil and Engine.BoxCollider2D ~= nil
        text = go:AddComponent("QZ_Game.QZText")
        text.text = "120"
        text.savedText = "kept"
    )");
    EXPECT_TRUE(True("hidden"));
    EXPECT_TRUE(True("#got == 1 and got[1] == 'end'"));
    EXPECT_TRUE(True("box.open == false and box.endBall.bodyType == 2"));
    EXPECT_EQ(Str("text.text .. text.savedText"), "120kept");
    EXPECT_TRUE(True("physicsOk"));
}

}  // namespace
}  // namespace SurfaceTest
