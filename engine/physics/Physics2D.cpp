/*
 * Runs Box2D behind the engine's body and collider components. Components enter the Bodies() and
 * Colliders() lists when constructed and hold only settings until a step gives them Box2D objects.
 * Physics2DWorld::Step works in a fixed order: bodies from their transforms, the fixtures on them,
 * mass and pending forces, the simulation, the write-back to the transforms, and last the queued
 * trigger contacts. Velocity setters write to the Box2D body if there is one and otherwise wait in
 * the component. The raw Box2D pointers in the components point into memory the b2World owns, so
 * whoever destroys a body must clear them.
 */
#include "engine/physics/Physics2D.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <exception>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/MonoBehaviour.h"
#include "engine/core/Runtime.h"
#include "engine/core/Transform.h"
#include "engine/types/TypeRegistry.h"

namespace Engine {

namespace {

constexpr float kPpm = Physics2D::kUnitsPerMeter;
// Degrees per radian (180 / pi): multiply to leave Box2D, divide to enter it.
constexpr float kDeg = 57.29577951308232f;

// Every live body and collider component, attached to a world or not: the world picks them up at its
// next step. Components are made and destroyed on the main thread only.
std::vector<Rigidbody2D*>& Bodies() {
    static std::vector<Rigidbody2D*> v;
    return v;
}
std::vector<Collider2D*>& Colliders() {
    static std::vector<Collider2D*> v;
    return v;
}

// Keeps the order of the remaining entries; a pointer that is not in the list changes nothing.
template <class T>
void Erase(std::vector<T*>& v, T* p) {
    v.erase(std::remove(v.begin(), v.end(), p), v.end());
}

// Lengths, velocities, forces and impulses all scale by the same factor, so one pair of
// conversions serves them: 250 UI units become 2.5 m.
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
    // Only the x and y of the turned axis count, so a tilt out of the plane does not upset the
    // result. A quarter turn about z sends (1, 0, 0) to (0, 1, 0), and atan2(1, 0) gives pi / 2.
    Vector3 x = t.rotation() * Vector3(1, 0, 0);
    return std::atan2(x.y, x.x);
}

// Box2D has no answer for a position, size or force that is not a number: such a value is ignored.
bool Finite(Vector2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// A component without a game object counts as inactive. Rigidbody2D::simulated is separate: it is
// passed to the body in PrepareBody.
bool Active(const Component& c) {
    auto go = c.gameObject();
    return go && go->activeInHierarchy();
}

}  // namespace

// Owns the b2World and listens to its contacts. As a friend of the components it sets their Box2D
// pointers directly, and it keeps those pointers null whenever the object behind them is gone.
class Physics2DWorld : public b2ContactListener {
public:
    Physics2DWorld() : world(b2Vec2(0, -9.81f)) { world.SetContactListener(this); }
    ~Physics2DWorld() override {
        // The b2World member frees its bodies and fixtures right after this destructor body, so
        // the components must let go of them here. A later world then sees null pointers and
        // builds everything anew.
        for (Rigidbody2D* rb : Bodies()) rb->mBody = nullptr, rb->mSynced = false;
        for (Collider2D* c : Colliders()) c->mFixture = nullptr, c->mOwnBody = nullptr, c->mFixtureBody = nullptr;
    }

    void BeginContact(b2Contact* contact) override {
        // Box2D calls this in the middle of world.Step, when the world is locked and bodies may
        // not be made or destroyed. The pair is therefore only queued, and Dispatch tells the
        // handlers after the step.
        b2Fixture* a = contact->GetFixtureA();
        b2Fixture* b = contact->GetFixtureB();
        // Contacts between two solid fixtures are not reported; at least one side must be a
        // trigger.
        if (!a->IsSensor() && !b->IsSensor()) return;
        auto* ca = reinterpret_cast<Collider2D*>(a->GetUserData().pointer);
        auto* cb = reinterpret_cast<Collider2D*>(b->GetUserData().pointer);
        if (!ca || !cb) return;
        began.push_back({std::static_pointer_cast<Collider2D>(ca->shared_from_this()),
                         std::static_pointer_cast<Collider2D>(cb->shared_from_this())});
    }

    // Takes the pointer by reference so that the owner's field is null afterwards; a null body is
    // accepted.
    void DestroyBody(b2Body*& body) {
        if (body) world.DestroyBody(body);
        body = nullptr;
    }

    void ForgetBody(Rigidbody2D& rb) {
        // Fixtures go with the body.
        for (Collider2D* c : Colliders())
            if (c->mFixtureBody == rb.mBody) c->mFixture = nullptr, c->mFixtureBody = nullptr;
        // Must come after the loop: it nulls rb.mBody, which the loop compares with to find the
        // colliders whose fixtures are about to go.
        DestroyBody(rb.mBody);
        rb.mSynced = false;
    }

    void ForgetCollider(Collider2D& c) {
        // Only a fixture on a Rigidbody2D's body is destroyed by itself. One on the collider's own
        // static body goes with that body below.
        if (c.mFixture && c.mFixtureBody && c.mFixtureBody != c.mOwnBody) c.mFixtureBody->DestroyFixture(c.mFixture);
        c.mFixture = nullptr;
        c.mFixtureBody = nullptr;
        DestroyBody(c.mOwnBody);
    }

    void PrepareBody(Rigidbody2D& rb) {
        Transform& t = *rb.transform();
        Vector3 p = t.position();
        const Vector2 now{p.x, p.y};
        // First step that sees this body active. The definition needs finite numbers, so a bad
        // position starts at the origin and a bad angle at 0.
        if (!rb.mBody) {
            b2BodyDef def;
            def.type = ToB2(rb.mBodyType);
            def.position = Finite(now) ? ToB2(now) : b2Vec2(0, 0);
            def.angle = std::isfinite(WorldAngle(t)) ? WorldAngle(t) : 0;
            rb.mBody = world.CreateBody(&def);
            rb.mSynced = false;
            // Velocities set before the body existed are handed over once. From here on the
            // getters and setters use the body, so the flags are cleared.
            if (rb.mHasVelocity) rb.mBody->SetLinearVelocity(ToB2(rb.mVelocity));
            if (rb.mHasAngular) rb.mBody->SetAngularVelocity(rb.mAngularVelocity / kDeg);
            rb.mHasVelocity = rb.mHasAngular = false;
        }
        b2Body& body = *rb.mBody;
        // Type and settings are pushed on each step, because the public fields have no setters
        // that could tell the body. A change made by a script therefore takes effect at the next
        // step.
        if (body.GetType() != ToB2(rb.mBodyType)) body.SetType(ToB2(rb.mBodyType));
        body.SetEnabled(rb.simulated);
        body.SetGravityScale(rb.gravityScale);
        body.SetLinearDamping(rb.drag);
        body.SetAngularDamping(rb.angularDrag);
        body.SetFixedRotation(rb.freezeRotation);
        // Teleport when someone else moved the transform since the last step; static and kinematic
        // bodies take their transform every step (a turning parent carries them).
        const bool follows = rb.mBodyType != RigidbodyType2D::Dynamic;
        const float angle = WorldAngle(t);
        // The position is compared with the one Finish recorded. The tolerance of 0.001 UI units
        // keeps float rounding from passing for a move, which would place the body again for no
        // reason.
        const bool moved = !rb.mSynced || std::fabs(now.x - rb.mSyncedPosition.x) > 1e-3f ||
                           std::fabs(now.y - rb.mSyncedPosition.y) > 1e-3f;
        if ((follows || moved) && Finite(now) && std::isfinite(angle)) body.SetTransform(ToB2(now), angle);
    }

    // After the colliders: their fixtures reset the mass to what their density gives.
    void ApplyMassAndForces(Rigidbody2D& rb) {
        if (!rb.mBody) return;
        b2Body& body = *rb.mBody;
        // Checked on each step because Box2D works the mass out from density again whenever
        // fixtures or the body type change. With density 1, a box of 100 x 100 UI units is 1 m x 1
        // m and gets 1 kg and an inertia of 1/6; a mass of 2 turns that into 2 kg and 1/3.
        b2MassData md;
        body.GetMassData(&md);
        if (body.GetType() == b2_dynamicBody && std::fabs(md.mass - rb.mMass) > 1e-6f) {
            // The rotational inertia scales with the mass, as for a body of the same shape.
            md.I = md.mass > 0 ? std::max(md.I * rb.mMass / md.mass, 1e-9f) : 1e-6f;
            md.mass = rb.mMass;
            body.SetMassData(&md);
        }
        // Forces add up between steps, so a single NaN or infinity spoils the whole sum, and the
        // sum is dropped.
        if (!Finite(rb.mPendingForce)) rb.mPendingForce = Vector2();
        if (!Finite(rb.mPendingImpulse)) rb.mPendingImpulse = Vector2();
        if (!std::isfinite(rb.mPendingTorque)) rb.mPendingTorque = 0;
        if (rb.mPendingForce.x != 0 || rb.mPendingForce.y != 0)
            body.ApplyForceToCenter(ToB2(rb.mPendingForce), true);
        // An impulse changes the velocity at once by impulse / mass, which is why the mass is set
        // first: 500 UI units on 2 kg are 5 N s, so 2.5 m/s or 250 UI units per second.
        if (rb.mPendingImpulse.x != 0 || rb.mPendingImpulse.y != 0)
            body.ApplyLinearImpulseToCenter(ToB2(rb.mPendingImpulse), true);
        // Torque holds a length twice (kg x UI unit^2 / s^2), hence the division by 100 x 100.
        if (rb.mPendingTorque != 0) body.ApplyTorque(rb.mPendingTorque / (kPpm * kPpm), true);
        // Each sum acts in one step only; a continuous force has to be added again for the next
        // one.
        rb.mPendingForce = rb.mPendingImpulse = Vector2();
        rb.mPendingTorque = 0;
    }

    // Chooses the body the fixture belongs on, then compares a key of everything the fixture is
    // built from with the key of the last build, so an unchanged collider costs no Box2D work.
    void PrepareCollider(Collider2D& c) {
        auto rbRef = c.attachedRigidbody();
        Rigidbody2D* rb = rbRef.Get();
        b2Body* target = nullptr;
        if (rb && rb->mBody && Active(*rb)) {
            DestroyBody(c.mOwnBody);
            target = rb->mBody;
        } else {
            // Without a usable Rigidbody2D the collider gets a static body of its own, placed at
            // its transform on each step so that moved scenery follows.
            Transform& t = *c.transform();
            Vector3 p = t.position();
            if (!c.mOwnBody) {
                b2BodyDef def;
                def.type = b2_staticBody;
                c.mOwnBody = world.CreateBody(&def);
            }
            if (Finite({p.x, p.y}) && std::isfinite(WorldAngle(t))) c.mOwnBody->SetTransform(ToB2({p.x, p.y}), WorldAngle(t));
            target = c.mOwnBody;
        }
        Vector3 s3 = c.transform()->lossyScale();
        // Mirrored objects have negative scales, while radii and half sizes must be positive, so
        // only the magnitude is used.
        Vector2 scale{std::fabs(s3.x), std::fabs(s3.y)};
        std::vector<float> key = c.ShapeKey(scale);
        // These values are copied into the fixture when it is made, so they belong in the key:
        // switching isTrigger turns its entry from 0 to 1 and forces a rebuild. A new fixture
        // begins its contacts afresh, so an overlap that is still there can be reported again.
        key.push_back(c.isTrigger ? 1.f : 0.f);
        key.push_back(c.density);
        key.push_back(c.friction);
        key.push_back(c.bounciness);
        if (c.mFixture && c.mFixtureBody == target && key == c.mKey) return;
        // A NaN differs even from itself, so a key holding one fails the comparison above and is
        // caught here, before it could reach Box2D.
        for (float k : key)
            if (!std::isfinite(k)) return;  // keeps the shape it had
        if (c.mFixture && c.mFixtureBody) c.mFixtureBody->DestroyFixture(c.mFixture);
        c.mFixture = nullptr;
        c.MakeFixture(*target, scale);
        c.mFixtureBody = target;
        c.mKey = std::move(key);
        // The mass now comes from density again until ApplyMassAndForces puts mMass back later in
        // the same step. A sleeping body is woken so that it reacts to its new shape.
        if (rb && target == rb->mBody) rb->mBody->ResetMassData(), rb->mBody->SetAwake(true);
    }

    // Carries the result of the step back to the transform and records it, so that the next
    // PrepareBody can tell a move by someone else from its own. A disabled body did not take part
    // and is left alone.
    void Finish(Rigidbody2D& rb) {
        if (!rb.mBody || !rb.mBody->IsEnabled()) return;
        Transform& t = *rb.transform();
        const b2Vec2 pos = rb.mBody->GetPosition();
        const float angle = rb.mBody->GetAngle();
        if (rb.mBodyType != RigidbodyType2D::Static) {
            Vector3 p = t.position();
            const Vector2 q = FromB2(pos);
            // The body knows nothing of z, so the object's own z is kept.
            t.SetPosition({q.x, q.y, p.z});
            // The turn is added about z in the object's own frame, so a tilt it had stays.
            const float delta = angle - (rb.mSynced ? rb.mSyncedAngle : angle);
            if (std::fabs(delta) > 1e-7f) t.SetLocalRotation(t.localRotation() * Quaternion::Euler(0, 0, delta * kDeg));
        }
        // Read back rather than taken from q: going through the parents' transforms can round the
        // value, and the next step compares with what the transform returns.
        Vector3 p = t.position();
        rb.mSyncedPosition = {p.x, p.y};
        rb.mSyncedAngle = angle;
        rb.mSynced = true;
    }

    // The order of the loops matters: PrepareCollider needs the bodies, the mass can be set only
    // once the fixtures exist, and handlers run last, when the world is unlocked and the loops
    // over the component lists are done.
    void Step(float dt) {
        // Bodies first, so colliders find them; what is inactive is switched off, what is gone goes.
        for (Rigidbody2D* rb : Bodies()) {
            if (rb->IsDestroyed() || !rb->mGameObject) {
                ForgetBody(*rb);
                continue;
            }
            if (!Active(*rb)) {
                // The body is kept, only switched off. Clearing mSynced makes the first step after
                // reactivation place it at its transform, wherever that has moved meanwhile.
                if (rb->mBody) rb->mBody->SetEnabled(false);
                rb->mSynced = false;
                continue;
            }
            PrepareBody(*rb);
        }
        for (Collider2D* c : Colliders()) {
            // Unlike an inactive body, a disabled collider loses its fixture and is built again
            // when it returns.
            if (c->IsDestroyed() || !c->mGameObject || !c->isActiveAndEnabled()) {
                ForgetCollider(*c);
                continue;
            }
            PrepareCollider(*c);
        }
        for (Rigidbody2D* rb : Bodies())
            if (!rb->IsDestroyed() && rb->mGameObject && Active(*rb)) ApplyMassAndForces(*rb);
        // 8 velocity and 3 position iterations of the Box2D solver; more would be stiffer and
        // slower.
        world.Step(dt, 8, 3);
        for (Rigidbody2D* rb : Bodies())
            if (!rb->IsDestroyed() && rb->mGameObject && Active(*rb)) Finish(*rb);
        Dispatch();
    }

    void Dispatch() {
        // The queue is emptied before the first handler runs, so contacts from a step that a
        // handler starts land in a new queue instead of the one being walked.
        auto pairs = std::move(began);
        began.clear();
        for (auto& [a, b] : pairs) {
            Notify(a, b);
            Notify(b, a);
        }
    }

    static void Notify(const Ref<Collider2D>& self, const Ref<Collider2D>& other) {
        // Tells the components on self's object about other; Dispatch calls it once for each side
        // of the pair.
        if (!self || !other) return;
        auto go = self->gameObject();
        if (!go) return;
        // A copy: a handler may add or remove components.
        auto comps = go->components();
        for (auto& c : comps) {
            auto* handler = dynamic_cast<ITriggerEnter2DHandler*>(c.get());
            auto* behaviour = dynamic_cast<Behaviour*>(c.get());
            // A component that is not a Behaviour has no enabled state and is told as long as it
            // is not destroyed.
            if (!handler || c->IsDestroyed() || (behaviour && !behaviour->isActiveAndEnabled())) continue;
            // An exception from one handler is logged, and the remaining handlers still get their
            // call.
            try {
                handler->OnTriggerEnter2D(other);
            } catch (const std::exception& e) {
                Log::Error(std::string("OnTriggerEnter2D of ") + c->TypeName() + " '" + go->name() + "': " + e.what());
            }
            // The handler may have ended either collider, so both are tested again before the next
            // component is told.
            if (!self || !other) return;
        }
    }

    b2World world;
    // In UI units per second squared; ToB2 makes -981 into the -9.81 m/s^2 that Box2D uses.
    Vector2 gravity{0, -981};
    std::vector<std::pair<Ref<Collider2D>, Ref<Collider2D>>> began;
    // The runtime stepping this world and the id of its hook, kept so that Detach can remove the
    // hook.
    Runtime* runtime = nullptr;
    int hook = 0;
};

namespace {
// The one world, null while detached; components test it before they touch Box2D.
std::unique_ptr<Physics2DWorld>& World() {
    static std::unique_ptr<Physics2DWorld> w;
    return w;
}
}  // namespace

// --- Rigidbody2D ---

Rigidbody2D::Rigidbody2D() { Bodies().push_back(this); }
// Copies the settings only. The copy has no body, velocity or pending force of its own and gets a
// body at the next step that finds it active.
Rigidbody2D::Rigidbody2D(const Rigidbody2D& o)
    : Component(o),
      gravityScale(o.gravityScale),
      drag(o.drag),
      angularDrag(o.angularDrag),
      freezeRotation(o.freezeRotation),
      simulated(o.simulated),
      mBodyType(o.mBodyType),
      mMass(o.mMass) {
    Bodies().push_back(this);
}
Rigidbody2D::~Rigidbody2D() {
    // With no world there is nothing to release: the world's destructor has already cleared mBody.
    if (auto& w = World()) w->ForgetBody(*this);
    Erase(Bodies(), this);
}

Vector2 Rigidbody2D::velocity() const { return mBody ? FromB2(mBody->GetLinearVelocity()) : mVelocity; }
// A value that is not finite leaves the old velocity in place. Before the first step the value
// waits in mVelocity, and PrepareBody hands it over.
void Rigidbody2D::SetVelocity(Vector2 v) {
    if (!Finite(v)) return;
    if (mBody)
        mBody->SetLinearVelocity(ToB2(v));
    else
        mVelocity = v, mHasVelocity = true;
}
float Rigidbody2D::angularVelocity() const { return mBody ? mBody->GetAngularVelocity() * kDeg : mAngularVelocity; }
void Rigidbody2D::SetAngularVelocity(float w) {
    if (!std::isfinite(w)) return;
    if (mBody)
        mBody->SetAngularVelocity(w / kDeg);
    else
        mAngularVelocity = w, mHasAngular = true;
}
// Once a body exists this is its position, so a transform moved by a script shows up here only
// after the next step.
Vector2 Rigidbody2D::position() const {
    if (mBody) return FromB2(mBody->GetPosition());
    Vector3 p = transform()->position();
    return {p.x, p.y};
}
// Only adds to the sums; ApplyMassAndForces uses them up in the next step that finds the object
// active. Calls add together: 100 and then 50 act as 150.
void Rigidbody2D::AddForce(Vector2 force, ForceMode2D mode) {
    if (mode == ForceMode2D::Impulse)
        mPendingImpulse = mPendingImpulse + force;
    else
        mPendingForce = mPendingForce + force;
}
void Rigidbody2D::AddTorque(float torque) { mPendingTorque += torque; }

// --- colliders ---

Collider2D::Collider2D() { Colliders().push_back(this); }
// The fixture, own body and key are not copied, so the next step builds a fixture for the copy.
Collider2D::Collider2D(const Collider2D& o)
    : Behaviour(o), isTrigger(o.isTrigger), offset(o.offset), density(o.density), friction(o.friction),
      bounciness(o.bounciness) {
    Colliders().push_back(this);
}
Collider2D::~Collider2D() {
    if (auto& w = World()) w->ForgetCollider(*this);
    Erase(Colliders(), this);
}
Ref<Rigidbody2D> Collider2D::attachedRigidbody() const { return GetComponent<Rigidbody2D>(); }

namespace {
b2FixtureDef FixtureDef(const Collider2D& c, const b2Shape* shape) {
    b2FixtureDef def;
    def.shape = shape;
    def.density = c.density;
    def.friction = c.friction;
    def.restitution = c.bounciness;
    def.isSensor = c.isTrigger;
    // BeginContact casts this number back to Collider2D*, so it must be the address of the
    // Collider2D part, which the parameter type ensures for derived colliders.
    def.userData.pointer = reinterpret_cast<uintptr_t>(&c);
    return def;
}
}  // namespace

std::vector<float> CircleCollider2D::ShapeKey(Vector2 scale) const {
    return {radius, offset.x, offset.y, scale.x, scale.y};
}
void CircleCollider2D::MakeFixture(b2Body& body, Vector2 scale) {
    b2CircleShape shape;
    // A circle cannot become an ellipse, so the larger scale wins: radius 50 at scale (2, 1) gives
    // 50 x 2 / 100 = 1 m. The floor of 1 mm keeps a zero or negative radius from reaching Box2D.
    shape.m_radius = std::max(radius * std::max(scale.x, scale.y) / kPpm, 0.001f);
    shape.m_p = b2Vec2(offset.x * scale.x / kPpm, offset.y * scale.y / kPpm);
    b2FixtureDef def = FixtureDef(*this, &shape);
    // Box2D clones the shape, so the local one may go out of scope.
    mFixture = body.CreateFixture(&def);
}

std::vector<float> BoxCollider2D::ShapeKey(Vector2 scale) const {
    return {size.x, size.y, offset.x, offset.y, scale.x, scale.y};
}
void BoxCollider2D::MakeFixture(b2Body& body, Vector2 scale) {
    b2PolygonShape shape;
    // SetAsBox takes half sizes: a width of 100 at scale 1 gives 100 x 0.5 / 100 = 0.5 m. A
    // negative size counts as its magnitude, and a side of zero gets the 1 mm floor.
    const float hx = std::max(std::fabs(size.x) * scale.x * 0.5f / kPpm, 0.001f);
    const float hy = std::max(std::fabs(size.y) * scale.y * 0.5f / kPpm, 0.001f);
    shape.SetAsBox(hx, hy, b2Vec2(offset.x * scale.x / kPpm, offset.y * scale.y / kPpm), 0);
    b2FixtureDef def = FixtureDef(*this, &shape);
    mFixture = body.CreateFixture(&def);
}

// --- the world ---

void Physics2D::AttachTo(Runtime& runtime) {
    // Done first so that the components drop their pointers into the old world before the new one
    // takes its place.
    Detach();
    auto& w = World();
    w = std::make_unique<Physics2DWorld>();
    w->runtime = &runtime;
    w->world.SetGravity(ToB2(w->gravity));
    // The hook looks the world up on each call instead of holding a pointer, so it does nothing
    // while no world exists.
    w->hook = runtime.AddHook(FramePhase::FixedStep, [&runtime] {
        if (auto& world = World()) world->Step(runtime.time().fixedDeltaTime);
    });
}

void Physics2D::Detach() {
    auto& w = World();
    if (!w) return;
    // The hook is removed only if the stored runtime is still the current one; otherwise the
    // pointer is not followed.
    if (w->runtime && Runtime::TryCurrent() == w->runtime) w->runtime->RemoveHook(w->hook);
    w.reset();
}

bool Physics2D::attached() { return static_cast<bool>(World()); }

// Without a world this is the default, and SetGravity has no effect then: each new world starts
// from (0, -981).
Vector2 Physics2D::gravity() { return World() ? World()->gravity : Vector2(0, -981); }
void Physics2D::SetGravity(Vector2 g) {
    if (auto& w = World()) {
        w->gravity = g;
        w->world.SetGravity(ToB2(g));
    }
}

void Physics2D::Step(float dt) {
    if (auto& w = World()) w->Step(dt);
}

// Includes the static bodies made for colliders without a Rigidbody2D.
int Physics2D::bodyCount() { return World() ? World()->world.GetBodyCount() : 0; }

// AddForce is overloaded, so the casts choose which version each entry binds.
void Physics2D::Bind(TypeRegistry& r) {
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
