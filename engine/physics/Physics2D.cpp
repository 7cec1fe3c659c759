/*
 * Runs a Box2D simulation behind the Rigidbody2D and Collider2D components. A component registers
 * an entry with the current runtime's world when it is constructed and removes it when it is
 * destroyed; Box2D bodies and fixtures are made later, inside Step. Each step copies settings and
 * transforms into Box2D, simulates, writes the poses back to the transforms and then calls the
 * trigger handlers. That order matters: colliders need their bodies, masses need the colliders,
 * and handlers must run when Box2D is no longer in the middle of a step. Components work in engine
 * units and degrees, Box2D in metres and radians, and values are converted where they cross.
 */
#include "engine/physics/Physics2D.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/MonoBehaviour.h"
#include "engine/core/Runtime.h"
#include "engine/core/Transform.h"
#include "engine/physics/Physics2DWorld.h"
#include "engine/types/TypeRegistry.h"

namespace Engine {

namespace {

// Engine units per Box2D metre: lengths, speeds and forces are divided by it on the way in and
// positions and speeds multiplied on the way out.
constexpr float kPpm = Physics2D::kUnitsPerMeter;
// Degrees in one radian, 180 / pi.
constexpr float kDeg = 57.29577951308232f;

b2Vec2 ToB2(Vector2 v) { return {v.x / kPpm, v.y / kPpm}; }
Vector2 FromB2(b2Vec2 v) { return {v.x * kPpm, v.y * kPpm}; }

b2BodyType ToB2(RigidbodyType2D t) {
    switch (t) {
        case RigidbodyType2D::Kinematic: return b2_kinematicBody;
        case RigidbodyType2D::Static: return b2_staticBody;
        default: return b2_dynamicBody;
    }
}

// The turn of a transform about the world z axis, radians: the direction its x axis points in the plane.
float WorldAngle(const Transform& t) {
    // A quarter turn about z takes (1, 0, 0) to (0, 1, 0), and atan2(1, 0) gives pi / 2. The
    // result stays within -pi..pi, while a Box2D angle keeps growing over full turns.
    Vector3 x = t.rotation() * Vector3(1, 0, 0);
    return std::atan2(x.y, x.x);
}

// Box2D has no answer for a position, size or force that is not a number: such a value is ignored.
bool Finite(Vector2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// A value within [lo, hi]; fallback when it is not a number.
float Bounded(float v, float lo, float hi, float fallback) {
    // NaN is tested first because clamp would hand it back unchanged. An infinity is not NaN and
    // lands on a bound: infinity within [0, 10] gives 10.
    return std::isnan(v) ? fallback : std::clamp(v, lo, hi);
}
Vector2 Bounded(Vector2 v, float limit) {
    return {Bounded(v.x, -limit, limit, 0), Bounded(v.y, -limit, limit, 0)};
}

bool FiniteB2(b2Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

bool Active(const Component& c) {
    auto go = c.gameObject();
    return go && go->activeInHierarchy();
}

template <class Entry>
void Erase(std::vector<std::unique_ptr<Entry>>& v, Entry* e) {
    // The vector owns its entries, so this destroys the entry and e must not be used afterwards.
    v.erase(std::remove_if(v.begin(), v.end(), [e](const std::unique_ptr<Entry>& p) { return p.get() == e; }),
            v.end());
}

}  // namespace

// --- the world ---

Physics2DWorld::~Physics2DWorld() {
    // Components may outlive the world. With these pointers cleared, their destructors skip Remove
    // instead of calling into a world that is gone.
    for (auto& b : mBodies) b->component->mBody = nullptr;
    for (auto& s : mShapes) s->component->mShape = nullptr;
}

// Used when components register. Null only when no runtime is current.
Physics2DWorld* Physics2DWorld::Of() {
    Runtime* rt = Runtime::TryCurrent();
    return rt ? &rt->Service<Physics2DWorld>() : nullptr;
}

// Can be null even with a current runtime, so callers check it and fall back to a default or do
// nothing.
Physics2DWorld* Physics2DWorld::Find() {
    Runtime* rt = Runtime::TryCurrent();
    return rt ? rt->FindService<Physics2DWorld>() : nullptr;
}

Physics2DBody* Physics2DWorld::Add(Rigidbody2D& rb) {
    // Entries are held by unique_ptr, so their addresses stay the same when the vector grows; the
    // component keeps the raw pointer for its whole life.
    return mBodies.emplace_back(std::make_unique<Physics2DBody>(Physics2DBody{&rb, this})).get();
}

void Physics2DWorld::Remove(Physics2DBody* entry) {
    // The Box2D side goes first, as it is reached through the entry that Erase destroys.
    ForgetBody(*entry);
    Erase(mBodies, entry);
}

Physics2DShape* Physics2DWorld::Add(Collider2D& c) {
    return mShapes.emplace_back(std::make_unique<Physics2DShape>(Physics2DShape{&c, this})).get();
}

void Physics2DWorld::Remove(Physics2DShape* entry) {
    ForgetShape(*entry);
    Erase(mShapes, entry);
}

void Physics2DWorld::Attach() {
    // Attaching twice must not leave two hooks stepping the same world, so an earlier simulation
    // is dropped first. Registered components stay, and the next step builds their bodies in the
    // new simulation.
    Detach();
    mSim = std::make_unique<Simulation>();
    mSim->world.SetContactListener(this);
    mSim->world.SetGravity(ToB2(mSim->gravity));
    mSim->hook = mRuntime.AddHook(FramePhase::FixedStep, [this] { Step(mRuntime.time().fixedDeltaTime); });
}

void Physics2DWorld::Detach() {
    if (!mSim) return;
    mRuntime.RemoveHook(mSim->hook);
    // Pointers are only cleared here, since destroying the simulation's b2World frees its bodies
    // and fixtures. With mSynced false, a body built after a later attach takes its pose from the
    // transform.
    for (auto& b : mBodies) b->body = nullptr, b->component->mSynced = false;
    for (auto& s : mShapes) s->fixture = nullptr, s->ownBody = nullptr, s->fixtureBody = nullptr;
    mSim.reset();
}

Vector2 Physics2DWorld::gravity() const {
    return mSim ? mSim->gravity : Vector2(0, -981);
}

void Physics2DWorld::SetGravity(Vector2 g) {
    // Ignored while detached, so gravity has to be set after Attach. A value that is not finite
    // leaves the previous gravity in place.
    if (!mSim || !Finite(g)) return;
    g = Bounded(g, 1e7f);
    mSim->gravity = g;
    mSim->world.SetGravity(ToB2(g));
}

int Physics2DWorld::bodyCount() const {
    return mSim ? mSim->world.GetBodyCount() : 0;
}

// Box2D calls this in the middle of its step, when bodies and fixtures may not be created or
// destroyed. The pair is therefore only queued, and Dispatch runs the handlers afterwards.
void Physics2DWorld::BeginContact(b2Contact* contact) {
    b2Fixture* a = contact->GetFixtureA();
    b2Fixture* b = contact->GetFixtureB();
    // Contacts between two solid shapes raise no event; at least one side must be a trigger.
    if (!a->IsSensor() && !b->IsSensor()) return;
    auto* ca = reinterpret_cast<Collider2D*>(a->GetUserData().pointer);
    auto* cb = reinterpret_cast<Collider2D*>(b->GetUserData().pointer);
    if (!ca || !cb) return;
    // Owning references keep both colliders in memory until Dispatch has used them.
    mSim->began.push_back({std::static_pointer_cast<Collider2D>(ca->shared_from_this()),
                           std::static_pointer_cast<Collider2D>(cb->shared_from_this())});
}

// Takes the pointer by reference so the owner's copy is cleared too. A null body is accepted.
void Physics2DWorld::DestroyBody(b2Body*& body) {
    if (body) mSim->world.DestroyBody(body);
    body = nullptr;
}

// The shapes' fixture pointers are cleared before the body is destroyed, otherwise ForgetShape or
// PrepareShape would later use fixtures that Box2D has already freed.
void Physics2DWorld::ForgetBody(Physics2DBody& entry) {
    // Fixtures go with the body (a body that never was has none).
    if (entry.body)
        for (auto& s : mShapes)
            if (s->fixtureBody == entry.body) s->fixture = nullptr, s->fixtureBody = nullptr;
    DestroyBody(entry.body);
    entry.component->mSynced = false;
}

void Physics2DWorld::ForgetShape(Physics2DShape& entry) {
    // A fixture on the collider's own body dies with that body below; only one sitting on a
    // rigidbody's body has to be destroyed by itself.
    if (entry.fixture && entry.fixtureBody && entry.fixtureBody != entry.ownBody)
        entry.fixtureBody->DestroyFixture(entry.fixture);
    entry.fixture = nullptr;
    entry.fixtureBody = nullptr;
    DestroyBody(entry.ownBody);
}

// Creates the Box2D body if it is missing, then pushes the component's settings again on every
// step, so plain fields such as drag can be changed at any time without a setter.
void Physics2DWorld::PrepareBody(Physics2DBody& entry) {
    Rigidbody2D& rb = *entry.component;
    Transform& t = *rb.transform();
    Vector3 p = t.position();
    const Vector2 now{p.x, p.y};
    if (!entry.body) {
        if (mSim->world.GetBodyCount() >= Physics2D::kMaxBodies) {
            // Logged once per simulation, although the body tries again on each step and is
            // created as soon as there is room.
            if (!mSim->toldFull) {
                mSim->toldFull = true;
                Log::Error("Physics2D: the world holds " + std::to_string(Physics2D::kMaxBodies) +
                           " bodies, its most; '" + rb.objectName() + "' and the bodies after it wait, switched off");
            }
            return;
        }
        b2BodyDef def;
        def.type = ToB2(rb.mBodyType);
        def.position = Finite(now) ? ToB2(Bounded(now, Physics2D::kMaxCoordinate)) : b2Vec2(0, 0);
        def.angle = std::isfinite(WorldAngle(t)) ? WorldAngle(t) : 0;
        entry.body = mSim->world.CreateBody(&def);
        rb.mSynced = false;
        // Velocities set before the body existed were kept in the component. They are handed over
        // once and the flags cleared, so a body rebuilt later does not receive them again.
        if (rb.mHasVelocity) entry.body->SetLinearVelocity(ToB2(rb.mVelocity));
        if (rb.mHasAngular) entry.body->SetAngularVelocity(rb.mAngularVelocity / kDeg);
        rb.mHasVelocity = rb.mHasAngular = false;
    }
    b2Body& body = *entry.body;
    if (body.GetType() != ToB2(rb.mBodyType)) body.SetType(ToB2(rb.mBodyType));
    body.SetEnabled(rb.simulated);
    // A gravity scale that is NaN counts as 1, and an infinite drag as 1e6; the last argument is
    // the fallback for NaN.
    body.SetGravityScale(Bounded(rb.gravityScale, -1e4f, 1e4f, 1));
    body.SetLinearDamping(Bounded(rb.drag, 0, 1e6f, 0));
    body.SetAngularDamping(Bounded(rb.angularDrag, 0, 1e6f, 0.05f));
    body.SetFixedRotation(rb.freezeRotation);
    // Teleport when someone else moved the transform since the last step; static and kinematic
    // bodies take their transform every step (a turning parent carries them).
    const bool follows = rb.mBodyType != RigidbodyType2D::Dynamic;
    const float angle = WorldAngle(t);
    // The tolerance absorbs the rounding of unit conversion and parent transforms. With a synced x
    // of 50, a transform at 50.0005 is left to the simulation, while one at 50.01 teleports the
    // body.
    const bool moved = !rb.mSynced || std::fabs(now.x - rb.mSyncedPosition.x) > 1e-3f ||
                       std::fabs(now.y - rb.mSyncedPosition.y) > 1e-3f;
    if ((follows || moved) && Finite(now) && std::isfinite(angle))
        body.SetTransform(ToB2(Bounded(now, Physics2D::kMaxCoordinate)), angle);
}

// After the colliders: their fixtures reset the mass to what their density gives.
void Physics2DWorld::ApplyMassAndForces(Physics2DBody& entry) {
    Rigidbody2D& rb = *entry.component;
    // Without a body the pending forces are kept, and act in the first step that has one.
    if (!entry.body) return;
    b2Body& body = *entry.body;
    b2MassData md;
    body.GetMassData(&md);
    // Replaces the mass computed from density with the component's own. If the shapes give mass 2
    // and inertia 4 and mMass is 1, the inertia becomes 4 * 1 / 2 = 2.
    if (body.GetType() == b2_dynamicBody && std::fabs(md.mass - rb.mMass) > 1e-6f) {
        // The rotational inertia scales with the mass, as for a body of the same shape.
        md.I = md.mass > 0 ? std::max(md.I * rb.mMass / md.mass, 1e-9f) : 1e-6f;
        md.mass = rb.mMass;
        body.SetMassData(&md);
    }
    // AddForce and AddTorque sum without checking, so the totals are checked here. A total that is
    // not finite is dropped whole; a finite one is limited, forces and impulses on each axis.
    if (!Finite(rb.mPendingForce)) rb.mPendingForce = Vector2();
    if (!Finite(rb.mPendingImpulse)) rb.mPendingImpulse = Vector2();
    if (!std::isfinite(rb.mPendingTorque)) rb.mPendingTorque = 0;
    rb.mPendingForce = Bounded(rb.mPendingForce, Physics2D::kMaxForce);
    rb.mPendingImpulse = Bounded(rb.mPendingImpulse, Physics2D::kMaxForce);
    rb.mPendingTorque = Bounded(rb.mPendingTorque, -Physics2D::kMaxForce, Physics2D::kMaxForce, 0);
    // Applying a force wakes the body, so zero totals are skipped to let resting bodies sleep.
    if (rb.mPendingForce.x != 0 || rb.mPendingForce.y != 0)
        body.ApplyForceToCenter(ToB2(rb.mPendingForce), true);
    if (rb.mPendingImpulse.x != 0 || rb.mPendingImpulse.y != 0)
        body.ApplyLinearImpulseToCenter(ToB2(rb.mPendingImpulse), true);
    // Torque is force times length, and both carry the unit scale, hence the square.
    if (rb.mPendingTorque != 0) body.ApplyTorque(rb.mPendingTorque / (kPpm * kPpm), true);
    // Pending forces act for one step only; a lasting push has to be added again before each step.
    rb.mPendingForce = rb.mPendingImpulse = Vector2();
    rb.mPendingTorque = 0;
}

// Chooses the body that carries the collider, then rebuilds the fixture only if the body or
// something that shaped the fixture has changed.
void Physics2DWorld::PrepareShape(Physics2DShape& entry) {
    Collider2D& c = *entry.component;
    auto rbRef = c.attachedRigidbody();
    Rigidbody2D* rb = rbRef.Get();
    b2Body* rbBody = rb && rb->mBody ? rb->mBody->body : nullptr;
    // Its body waits for room in the world (the body cap): so does the collider.
    if (rb && rb->mBody && !rbBody && Active(*rb)) return;
    b2Body* target = nullptr;
    if (rbBody && Active(*rb)) {
        DestroyBody(entry.ownBody);
        target = rbBody;
    } else {
        // Without an active rigidbody the collider gets a static body of its own, which is moved
        // to the transform on every step and counts towards the body cap.
        Transform& t = *c.transform();
        Vector3 p = t.position();
        if (!entry.ownBody) {
            if (mSim->world.GetBodyCount() >= Physics2D::kMaxBodies) return;
            b2BodyDef def;
            def.type = b2_staticBody;
            entry.ownBody = mSim->world.CreateBody(&def);
        }
        if (Finite({p.x, p.y}) && std::isfinite(WorldAngle(t)))
            entry.ownBody->SetTransform(ToB2(Bounded(Vector2{p.x, p.y}, Physics2D::kMaxCoordinate)), WorldAngle(t));
        target = entry.ownBody;
    }
    Vector3 s3 = c.transform()->lossyScale();
    Vector2 scale{std::fabs(s3.x), std::fabs(s3.y)};
    // The key lists the raw values the fixture is built from. Comparing it with the stored key
    // finds a change without the components having to report one.
    std::vector<float> key = c.ShapeKey(scale);
    key.push_back(c.isTrigger ? 1.f : 0.f);
    key.push_back(c.density);
    key.push_back(c.friction);
    key.push_back(c.bounciness);
    // A NaN never equals itself, so a key holding one gets past this test and is stopped by the
    // loop below.
    if (entry.fixture && entry.fixtureBody == target && key == c.mKey) return;
    for (float k : key)
        if (!std::isfinite(k)) return;  // keeps the shape it had
    if (entry.fixture && entry.fixtureBody) entry.fixtureBody->DestroyFixture(entry.fixture);
    entry.fixture = nullptr;
    const Collider2D::Shape shape = c.MakeShape(scale);
    b2CircleShape circle;
    b2PolygonShape box;
    b2FixtureDef def;
    if (shape.kind == Collider2D::Shape::Circle) {
        circle.m_radius = shape.radius;
        circle.m_p = b2Vec2(shape.center.x, shape.center.y);
        def.shape = &circle;
    } else {
        box.SetAsBox(shape.halfSize.x, shape.halfSize.y, b2Vec2(shape.center.x, shape.center.y), 0);
        def.shape = &box;
    }
    // Only finite values get here, so these calls just limit the range: a bounciness of 50 counts
    // as 10.
    def.density = Bounded(c.density, 0, 1e6f, 1);
    def.friction = Bounded(c.friction, 0, 1e3f, 0.4f);
    def.restitution = Bounded(c.bounciness, 0, 10, 0);
    def.isSensor = c.isTrigger;
    // BeginContact casts this back to the collider. It stays valid because the collider's
    // destructor removes the fixture through Remove.
    def.userData.pointer = reinterpret_cast<uintptr_t>(&c);
    entry.fixture = target->CreateFixture(&def);
    entry.fixtureBody = target;
    c.mKey = std::move(key);
    // Box2D recomputes the mass for a new fixture only when its density is above zero, so it is
    // done here for every density. ApplyMassAndForces then puts the component's mass back. The
    // body is woken so that it reacts to its new shape.
    if (rb && target == rbBody) rbBody->ResetMassData(), rbBody->SetAwake(true);
}

void Physics2DWorld::Finish(Physics2DBody& entry) {
    Rigidbody2D& rb = *entry.component;
    // A body with simulated off was not moved by the step, so its transform is left alone.
    if (!entry.body || !entry.body->IsEnabled()) return;
    Transform& t = *rb.transform();
    if (!FiniteB2(entry.body->GetPosition()) || !FiniteB2(entry.body->GetLinearVelocity()) ||
        !std::isfinite(entry.body->GetAngle()) || !std::isfinite(entry.body->GetAngularVelocity())) {
        // Put back where the last step left it, at rest, before its numbers reach a neighbour.
        Log::Error("Physics2D: the body of '" + rb.objectName() + "' left the numbers; it is put back at rest");
        entry.body->SetTransform(rb.mSynced ? ToB2(rb.mSyncedPosition) : b2Vec2(0, 0),
                                 rb.mSynced ? rb.mSyncedAngle : 0);
        entry.body->SetLinearVelocity(b2Vec2(0, 0));
        entry.body->SetAngularVelocity(0);
    }
    const b2Vec2 pos = entry.body->GetPosition();
    const float angle = entry.body->GetAngle();
    if (rb.mBodyType != RigidbodyType2D::Static) {
        Vector3 p = t.position();
        const Vector2 q = FromB2(pos);
        // The simulation knows nothing of z, so the transform's own depth is kept.
        t.SetPosition({q.x, q.y, p.z});
        // The turn is added about z in the object's own frame, so a tilt it had stays.
        const float delta = angle - (rb.mSynced ? rb.mSyncedAngle : angle);
        if (std::fabs(delta) > 1e-7f)
            t.SetLocalRotation(t.localRotation() * Quaternion::Euler(0, 0, delta * kDeg));
    }
    // Read back from the transform rather than taken from q: a parent can round the position, and
    // PrepareBody compares with what the transform reports.
    Vector3 p = t.position();
    rb.mSyncedPosition = {p.x, p.y};
    rb.mSyncedAngle = angle;
    rb.mSynced = true;
}

void Physics2DWorld::Step(float dt) {
    if (!mSim) return;
    const long frame = mRuntime.time().frameCount;
    // The budget of body steps covers one frame, however many fixed steps run in it.
    if (frame != mSim->stepFrame) {
        mSim->stepFrame = frame;
        mSim->bodySteps = 0;
    }
    // Static bodies count as well, and an empty world counts as one.
    const long bodies = std::max(1, mSim->world.GetBodyCount());
    // The first step of a frame runs even if it alone exceeds the budget, so a large world slows
    // down but never stops. If the limit were 1000, 300 bodies would get three steps (900), and a
    // fourth, reaching 1200, would be skipped.
    if (mSim->bodySteps > 0 && mSim->bodySteps + bodies > Physics2D::kMaxBodyStepsPerFrame) {
        if (!mSim->toldBehind) {
            mSim->toldBehind = true;
            Log::Warning("Physics2D: a frame moves at most " + std::to_string(Physics2D::kMaxBodyStepsPerFrame) +
                         " bodies in all; the world falls behind the game's time");
        }
        return;
    }
    mSim->bodySteps += bodies;
    // Bodies first, so colliders find them; what is inactive is switched off, what is gone goes.
    for (auto& entry : mBodies) {
        Rigidbody2D* rb = entry->component;
        // A destroyed component keeps its entry until its destructor runs, so its body is released
        // here already.
        if (rb->IsDestroyed() || !rb->mGameObject) {
            ForgetBody(*entry);
            continue;
        }
        // An inactive body is switched off but not destroyed, so it keeps its velocity. Clearing
        // mSynced makes it start from the transform when it comes back.
        if (!Active(*rb)) {
            if (entry->body) entry->body->SetEnabled(false);
            rb->mSynced = false;
            continue;
        }
        PrepareBody(*entry);
    }
    for (auto& entry : mShapes) {
        Collider2D* c = entry->component;
        // A disabled collider loses its fixture altogether; PrepareShape builds a new one once it
        // is enabled again.
        if (c->IsDestroyed() || !c->mGameObject || !c->isActiveAndEnabled()) {
            ForgetShape(*entry);
            continue;
        }
        PrepareShape(*entry);
    }
    // A separate pass, because any collider prepared above may have reset the mass of its body.
    for (auto& entry : mBodies) {
        Rigidbody2D* rb = entry->component;
        if (!rb->IsDestroyed() && rb->mGameObject && Active(*rb)) ApplyMassAndForces(*entry);
    }
    // 8 velocity and 3 position iterations of the Box2D solver.
    mSim->world.Step(dt, 8, 3);
    for (auto& entry : mBodies) {
        Rigidbody2D* rb = entry->component;
        if (!rb->IsDestroyed() && rb->mGameObject && Active(*rb)) Finish(*entry);
    }
    // Last, so handlers see the new transforms and may add or destroy components while no loop
    // over the entries is running.
    Dispatch();
}

void Physics2DWorld::Dispatch() {
    // Moved into a local list because a handler may detach the simulation or step it again;
    // nothing here touches mSim once the handlers start.
    auto pairs = std::move(mSim->began);
    mSim->began.clear();
    for (auto& [a, b] : pairs) {
        // Both sides are told, each with the other as the argument.
        Notify(a, b);
        Notify(b, a);
    }
}

void Physics2DWorld::Notify(const Ref<Collider2D>& self, const Ref<Collider2D>& other) {
    if (!self || !other) return;
    auto go = self->gameObject();
    if (!go) return;
    // A copy: a handler may add or remove components.
    auto comps = go->components();
    for (auto& c : comps) {
        auto* handler = dynamic_cast<ITriggerEnter2DHandler*>(c.get());
        auto* behaviour = dynamic_cast<Behaviour*>(c.get());
        // A component that is not a Behaviour has no enabled state, so it is skipped only when
        // destroyed.
        if (!handler || c->IsDestroyed() || (behaviour && !behaviour->isActiveAndEnabled())) continue;
        // One handler's exception is logged and the remaining handlers still run. Only types
        // derived from std::exception are caught.
        try {
            handler->OnTriggerEnter2D(other);
        } catch (const std::exception& e) {
            Log::Error(std::string("OnTriggerEnter2D of ") + c->TypeName() + " '" + go->name() +
                       "': " + e.what());
        }
        // Checked again after every handler, since a handler can destroy either collider.
        if (!self || !other) return;
    }
}

// --- Rigidbody2D ---

namespace {
Physics2DBody* Join(Rigidbody2D& rb) {
    Physics2DWorld* w = Physics2DWorld::Of();
    // Without a current runtime the component stays unregistered: its setters still store values,
    // but nothing simulates it.
    return w ? w->Add(rb) : nullptr;
}
Physics2DShape* Join(Collider2D& c) {
    Physics2DWorld* w = Physics2DWorld::Of();
    return w ? w->Add(c) : nullptr;
}
}  // namespace

Rigidbody2D::Rigidbody2D() {
    mBody = Join(*this);
}
Rigidbody2D::Rigidbody2D(const Rigidbody2D& o)
    : Component(o),
      gravityScale(o.gravityScale),
      drag(o.drag),
      angularDrag(o.angularDrag),
      freezeRotation(o.freezeRotation),
      simulated(o.simulated),
      mBodyType(o.mBodyType),
      mMass(o.mMass) {
    // The copy registers an entry of its own; sharing one would have both destructors remove it.
    // Velocity, pending forces and the synced pose are not copied, so the copy starts at rest from
    // its transform.
    mBody = Join(*this);
}
Rigidbody2D::~Rigidbody2D() {
    if (mBody) mBody->world->Remove(mBody);
}

const Physics2DBody* Rigidbody2D::body() const {
    // Null until a step has created the Box2D body, even though the entry exists from
    // construction.
    return mBody && mBody->body ? mBody : nullptr;
}

Vector2 Rigidbody2D::velocity() const {
    return mBody && mBody->body ? FromB2(mBody->body->GetLinearVelocity()) : mVelocity;
}
void Rigidbody2D::SetMass(float m) {
    // Zero, negative and NaN all become kMinMass. The body takes the new mass in the next step.
    mMass = Bounded(m, Physics2D::kMinMass, Physics2D::kMaxMass, Physics2D::kMinMass);
}

void Rigidbody2D::SetVelocity(Vector2 v) {
    if (!Finite(v)) return;
    v = Bounded(v, Physics2D::kMaxSpeed);
    // Goes straight to the body if there is one; otherwise it is stored with a flag for
    // PrepareBody to hand over.
    if (mBody && mBody->body)
        mBody->body->SetLinearVelocity(ToB2(v));
    else
        mVelocity = v, mHasVelocity = true;
}
float Rigidbody2D::angularVelocity() const {
    return mBody && mBody->body ? mBody->body->GetAngularVelocity() * kDeg : mAngularVelocity;
}
void Rigidbody2D::SetAngularVelocity(float w) {
    if (!std::isfinite(w)) return;
    // The limit is applied in degrees per second, before the conversion to radians.
    w = Bounded(w, -Physics2D::kMaxSpeed, Physics2D::kMaxSpeed, 0);
    if (mBody && mBody->body)
        mBody->body->SetAngularVelocity(w / kDeg);
    else
        mAngularVelocity = w, mHasAngular = true;
}
Vector2 Rigidbody2D::position() const {
    // The body's position wins over the transform's, so a transform moved by hand shows here only
    // after the next step.
    if (mBody && mBody->body) return FromB2(mBody->body->GetPosition());
    Vector3 p = transform()->position();
    return {p.x, p.y};
}
void Rigidbody2D::AddForce(Vector2 force, ForceMode2D mode) {
    // Every mode other than Impulse counts as a force. Calls add up until the next step uses the
    // total.
    if (mode == ForceMode2D::Impulse)
        mPendingImpulse = mPendingImpulse + force;
    else
        mPendingForce = mPendingForce + force;
}
void Rigidbody2D::AddTorque(float torque) { mPendingTorque += torque; }

// --- colliders ---

namespace {
// A collider's offset, scaled, in metres: at most kMaxOffsetRatio times the shape's extent, as Box2D
// takes the shape's inertia about the body from its inertia about the origin less the offset's share, a
// difference that float rounding turns to zero (an assertion) when the offset dwarfs the shape.
constexpr float kMaxOffsetRatio = 100;
Vector2 ToB2Center(Vector2 offset, Vector2 scale, float extent) {
    // For a shape with an extent of 0.5 metres the offset may reach 50 metres on each axis, or
    // less if the world's coordinate limit is smaller.
    const float max = std::min(Physics2D::kMaxCoordinate / kPpm, extent * kMaxOffsetRatio);
    return {Bounded(offset.x * scale.x / kPpm, -max, max, 0), Bounded(offset.y * scale.y / kPpm, -max, max, 0)};
}
}  // namespace

Collider2D::Collider2D() {
    mShape = Join(*this);
}
Collider2D::Collider2D(const Collider2D& o)
    : Behaviour(o), isTrigger(o.isTrigger), offset(o.offset), density(o.density), friction(o.friction),
      bounciness(o.bounciness) {
    // The fixture is not copied; the next step builds one for the new entry.
    mShape = Join(*this);
}
Collider2D::~Collider2D() {
    if (mShape) mShape->world->Remove(mShape);
}
Ref<Rigidbody2D> Collider2D::attachedRigidbody() const { return GetComponent<Rigidbody2D>(); }

std::vector<float> CircleCollider2D::ShapeKey(Vector2 scale) const {
    // Must list every value MakeShape reads, otherwise a change to it would not rebuild the
    // fixture.
    return {radius, offset.x, offset.y, scale.x, scale.y};
}
Collider2D::Shape CircleCollider2D::MakeShape(Vector2 scale) const {
    Shape s{};
    s.kind = Shape::Circle;
    // A circle cannot become an ellipse, so the larger scale counts: radius 10 at scale (2, 3)
    // gives 30 units. The floor of 0.001 metres keeps a zero or negative radius from reaching
    // Box2D.
    s.radius = Bounded(radius * std::max(scale.x, scale.y) / kPpm, 0.001f, Physics2D::kMaxExtent / kPpm, 0.001f);
    s.center = ToB2Center(offset, scale, s.radius);
    return s;
}

std::vector<float> BoxCollider2D::ShapeKey(Vector2 scale) const {
    return {size.x, size.y, offset.x, offset.y, scale.x, scale.y};
}
Collider2D::Shape BoxCollider2D::MakeShape(Vector2 scale) const {
    Shape s{};
    s.kind = Shape::Box;
    constexpr float kMaxHalf = Physics2D::kMaxExtent / kPpm;
    // Box2D takes half sizes: a width of 40 at scale 2 gives 40 units before the division into
    // metres.
    s.halfSize = {Bounded(std::fabs(size.x) * scale.x * 0.5f / kPpm, 0.001f, kMaxHalf, 0.001f),
                  Bounded(std::fabs(size.y) * scale.y * 0.5f / kPpm, 0.001f, kMaxHalf, 0.001f)};
    s.center = ToB2Center(offset, scale, std::max(s.halfSize.x, s.halfSize.y));
    return s;
}

// --- the current runtime's world ---

void Physics2D::AttachTo(Runtime& runtime) {
    runtime.Service<Physics2DWorld>().Attach();
}

void Physics2D::Detach() {
    if (auto* w = Physics2DWorld::Find()) w->Detach();
}

bool Physics2D::attached() {
    auto* w = Physics2DWorld::Find();
    return w && w->attached();
}

Vector2 Physics2D::gravity() {
    auto* w = Physics2DWorld::Find();
    // The same value the world itself reports while it is detached; keep the two in step.
    return w ? w->gravity() : Vector2(0, -981);
}

void Physics2D::SetGravity(Vector2 g) {
    if (auto* w = Physics2DWorld::Find()) w->SetGravity(g);
}

void Physics2D::Step(float dt) {
    // Takes the same path as the hook, including the limit on body steps per frame, and does
    // nothing while detached.
    if (auto* w = Physics2DWorld::Find()) w->Step(dt);
}

int Physics2D::bodyCount() {
    auto* w = Physics2DWorld::Find();
    return w ? w->bodyCount() : 0;
}

void Physics2D::Bind(TypeRegistry& r) {
    // The position is bound without a setter and so is read-only here. AddForce is bound once per
    // overload, and the casts choose which one.
    r.Class<Rigidbody2D>("Rigidbody2D")
        .Base("Component")
        .Component()
        .Property("bodyType", &Rigidbody2D::bodyType, &Rigidbody2D::SetBodyType)
        .Property("isKinematic", &Rigidbody2D::isKinematic, &Rigidbody2D::SetIsKinematic)
        .Property("mass", &Rigidbody2D::mass, &Rigidbody2D::SetMass)
        .Property("velocity", &Rigidbody2D::velocity, &Rigidbody2D::SetVelocity)
        .Property("angularVelocity", &Rigidbody2D::angularVelocity, &Rigidbody2D::SetAngularVelocity)
        .Property("position", &Rigidbody2D::position)
        .Field("gravityScale", &Rigidbody2D::gravityScale)
        .Field("drag", &Rigidbody2D::drag)
        .Field("angularDrag", &Rigidbody2D::angularDrag)
        .Field("freezeRotation", &Rigidbody2D::freezeRotation)
        .Field("simulated", &Rigidbody2D::simulated)
        .Method("AddForce", static_cast<void (Rigidbody2D::*)(Vector2)>(&Rigidbody2D::AddForce))
        .Method("AddForce", static_cast<void (Rigidbody2D::*)(Vector2, ForceMode2D)>(&Rigidbody2D::AddForce))
        .Method("AddTorque", &Rigidbody2D::AddTorque);
    r.Class<Collider2D>("Collider2D")
        .Base("Behaviour")
        .Field("isTrigger", &Collider2D::isTrigger)
        .Field("offset", &Collider2D::offset)
        .Field("density", &Collider2D::density)
        .Field("friction", &Collider2D::friction)
        .Field("bounciness", &Collider2D::bounciness)
        .Property("attachedRigidbody", &Collider2D::attachedRigidbody);
    r.Class<CircleCollider2D>("CircleCollider2D").Base("Collider2D").Component().Field("radius", &CircleCollider2D::radius);
    r.Class<BoxCollider2D>("BoxCollider2D").Base("Collider2D").Component().Field("size", &BoxCollider2D::size);
}

}  // namespace Engine
