#pragma once
// The 2D physics world of one runtime (a service the runtime owns): the bodies and colliders made in that
// runtime and, while it is attached, the Box2D world they are simulated in. Private to engine/physics:
// Box2D's types go no further than this header; everything else sees Physics2D.h.
#include <box2d/box2d.h>

#include <memory>
#include <utility>
#include <vector>

#include "engine/core/Runtime.h"
#include "engine/physics/Physics2D.h"

namespace Engine {

// A Rigidbody2D's entry in its world.
struct Physics2DBody {
    Rigidbody2D* component;
    Physics2DWorld* world;
    b2Body* body = nullptr;  // null until a step saw the object active, and while the world is detached
};

// A collider's entry in its world.
struct Physics2DShape {
    Collider2D* component;
    Physics2DWorld* world;
    b2Fixture* fixture = nullptr;
    b2Body* fixtureBody = nullptr;  // the body holding the fixture
    b2Body* ownBody = nullptr;      // the static body of a collider without a Rigidbody2D
};

class Physics2DWorld : public RuntimeService, public b2ContactListener {
public:
    explicit Physics2DWorld(Runtime& runtime) : mRuntime(runtime) {}
    // The components still alive forget their entries.
    ~Physics2DWorld() override;

    // The world of the current runtime: Of makes it when there is none yet; both give null without a
    // runtime.
    static Physics2DWorld* Of();
    static Physics2DWorld* Find();

    // Components join in their constructor and leave in their destructor (main thread only).
    Physics2DBody* Add(Rigidbody2D& rb);
    void Remove(Physics2DBody* entry);
    Physics2DShape* Add(Collider2D& c);
    void Remove(Physics2DShape* entry);

    // A fresh Box2D world, stepped in the runtime's every fixed step; a previous one is dropped first.
    void Attach();
    // Drops the Box2D world and the step; the entries stay, ready for the next Attach.
    void Detach();
    bool attached() const { return mSim != nullptr; }
    Vector2 gravity() const;
    void SetGravity(Vector2 g);
    // One step of dt seconds; nothing while detached.
    void Step(float dt);
    // Box2D bodies now (a collider without a Rigidbody2D has a static one); 0 while detached.
    int bodyCount() const;

private:
    // What exists while attached.
    struct Simulation {
        b2World world{b2Vec2(0, -9.81f)};
        Vector2 gravity{0, -981};
        std::vector<std::pair<Ref<Collider2D>, Ref<Collider2D>>> began;
        int hook = 0;
        bool toldFull = false;  // the body cap has been logged
        bool toldBehind = false;
        long stepFrame = -1;    // the frame the steps below were counted in
        long bodySteps = 0;     // bodies moved by this frame's steps
    };

    void BeginContact(b2Contact* contact) override;
    void DestroyBody(b2Body*& body);
    void ForgetBody(Physics2DBody& entry);
    void ForgetShape(Physics2DShape& entry);
    void PrepareBody(Physics2DBody& entry);
    void ApplyMassAndForces(Physics2DBody& entry);
    void PrepareShape(Physics2DShape& entry);
    void Finish(Physics2DBody& entry);
    void Dispatch();
    static void Notify(const Ref<Collider2D>& self, const Ref<Collider2D>& other);

    Runtime& mRuntime;
    // In the order the components were made: the order bodies are created and stepped in.
    std::vector<std::unique_ptr<Physics2DBody>> mBodies;
    std::vector<std::unique_ptr<Physics2DShape>> mShapes;
    std::unique_ptr<Simulation> mSim;
};

}  // namespace Engine
