#pragma once
// 2D rigid-body physics on Box2D 2.4: bodies (dynamic, kinematic, static), circle and box colliders,
// triggers, stepped in the frame loop's fixed steps.
//
// Units: scripts and templates work in UI units (the canvas's design pixels); Box2D works in metres.
// Physics2D::kUnitsPerMeter UI units make one metre, so positions, sizes and velocities are divided by it
// on the way in and multiplied on the way out, and a force of F UI units (kg x UI unit / s^2) is F / 100
// newtons: a force gives the same acceleration in UI units per second squared as its value divided by
// the mass. Masses are kilograms, angles degrees on the script side.
//
// Synchronisation, once per fixed step: before the step every body whose transform was moved by someone
// else (a script putting a ball back, a parent turning) is placed where its transform is (static and
// kinematic bodies follow their transform always); pending forces are applied; after the step each dynamic
// and kinematic body writes its world x, y and its turn about z back to its transform (z stays). Trigger
// contacts that began during the step are then reported: OnTriggerEnter2D(other collider) on every
// enabled behaviour of each object that implements ITriggerEnter2DHandler.
//
// A collider belongs to the Rigidbody2D on its own object; a collider without one is static scenery.
// Colliders take their object's lossy scale (x, y) and are rebuilt when it changes.
//
// The world belongs to a runtime: bodies and colliders join the world of the runtime current when they
// are made, and leave it when they or that runtime go. Box2D stays inside engine/physics.
//
// Bounds (docs/pieces.md): Box2D asserts on, or is poisoned by, values that are not numbers or absurd, and
// a poisoned body spreads through its contacts. So what reaches it is bounded at the way in: a value that
// is not a number is ignored (the default or the last value stands), one beyond the limits below is
// clamped; a body that still leaves the numbers is put back where the last step left it, at rest.
// Host work a script causes is bounded too: at most kMaxBodies bodies are simulated (those made beyond
// wait, switched off, until others go), and a frame steps the world only while its steps have moved at
// most kMaxBodyStepsPerFrame bodies in all (a huge time scale makes the world fall behind, not the frame
// last for ever). Both bounds count things, not time, so fixed-step runs stay the same on every machine.
#include <memory>
#include <vector>

#include "engine/core/Component.h"
#include "engine/math/Math.h"

namespace Engine {

class Runtime;
class TypeRegistry;
class Collider2D;
class Physics2DWorld;
// A body's and a collider's place in their world: their Box2D side, opaque outside engine/physics.
struct Physics2DBody;
struct Physics2DShape;

enum class RigidbodyType2D { Dynamic = 0, Kinematic = 1, Static = 2 };
enum class ForceMode2D { Force = 0, Impulse = 1 };

// Implemented by behaviours that want trigger contacts of their object's colliders.
class ITriggerEnter2DHandler {
public:
    virtual ~ITriggerEnter2DHandler() = default;
    virtual void OnTriggerEnter2D(const Ref<Collider2D>& other) = 0;
};

class Rigidbody2D : public Component {
public:
    QZ_COMPONENT(Rigidbody2D, "Rigidbody2D")
    Rigidbody2D();
    Rigidbody2D(const Rigidbody2D& o);
    ~Rigidbody2D() override;

    RigidbodyType2D bodyType() const { return mBodyType; }
    void SetBodyType(RigidbodyType2D t) { mBodyType = t; }
    bool isKinematic() const { return mBodyType == RigidbodyType2D::Kinematic; }
    void SetIsKinematic(bool k) { mBodyType = k ? RigidbodyType2D::Kinematic : RigidbodyType2D::Dynamic; }
    float mass() const { return mMass; }
    // kMinMass to kMaxMass kg (a NaN: kMinMass).
    void SetMass(float m);

    // UI units per second.
    Vector2 velocity() const;
    void SetVelocity(Vector2 v);
    // Degrees per second.
    float angularVelocity() const;
    void SetAngularVelocity(float w);
    // Where the body is now, in world UI units.
    Vector2 position() const;

    // A continuous force (for the next step) or an impulse, at the centre of mass, in UI units.
    void AddForce(Vector2 force, ForceMode2D mode);
    void AddForce(Vector2 force) { AddForce(force, ForceMode2D::Force); }
    void AddTorque(float torque);
    // The force waiting for the next step (UI units).
    Vector2 pendingForce() const { return mPendingForce; }

    float gravityScale = 1;
    float drag = 0;
    float angularDrag = 0.05f;
    bool freezeRotation = false;
    bool simulated = true;

    // Its body in the world, or null before the first step that saw this object active.
    const Physics2DBody* body() const;

private:
    friend class Physics2DWorld;
    RigidbodyType2D mBodyType = RigidbodyType2D::Dynamic;
    float mMass = 1;
    Physics2DBody* mBody = nullptr;  // null when made without a runtime, or once that runtime is gone
    Vector2 mPendingForce, mPendingImpulse;
    float mPendingTorque = 0;
    bool mHasVelocity = false, mHasAngular = false;
    Vector2 mVelocity;  // set before the body existed
    float mAngularVelocity = 0;
    Vector2 mSyncedPosition;  // where the last step left the transform (world UI units)
    float mSyncedAngle = 0;   // the body's angle then, radians
    bool mSynced = false;
};

class Collider2D : public Behaviour {
public:
    QZ_TYPE_NAME("Collider2D")
    Collider2D();
    Collider2D(const Collider2D& o);
    ~Collider2D() override;

    bool isTrigger = false;
    Vector2 offset;
    float density = 1;
    float friction = 0.4f;
    float bounciness = 0;

    // The Rigidbody2D on this object, if any.
    Ref<Rigidbody2D> attachedRigidbody() const;

protected:
    friend class Physics2DWorld;
    // The shape in metres for the world to build: a circle of radius, or a box of half sizes halfSize,
    // about center.
    struct Shape {
        enum Kind { Circle, Box } kind;
        Vector2 center;
        float radius = 0;
        Vector2 halfSize;
    };
    // The shape's key: the fixture is rebuilt when it changes.
    virtual std::vector<float> ShapeKey(Vector2 scale) const = 0;
    virtual Shape MakeShape(Vector2 scale) const = 0;
    Physics2DShape* mShape = nullptr;  // null when made without a runtime, or once that runtime is gone
    std::vector<float> mKey;
};

class CircleCollider2D : public Collider2D {
public:
    QZ_COMPONENT(CircleCollider2D, "CircleCollider2D")
    float radius = 50;  // UI units, scaled by the larger of the object's x and y scale

protected:
    std::vector<float> ShapeKey(Vector2 scale) const override;
    Shape MakeShape(Vector2 scale) const override;
};

class BoxCollider2D : public Collider2D {
public:
    QZ_COMPONENT(BoxCollider2D, "BoxCollider2D")
    Vector2 size{100, 100};  // UI units, scaled by the object's x and y scale

protected:
    std::vector<float> ShapeKey(Vector2 scale) const override;
    Shape MakeShape(Vector2 scale) const override;
};

// The world of the current runtime.
class Physics2D {
public:
    static constexpr float kUnitsPerMeter = 100;
    // The bounds of what reaches Box2D, in the scripts' units (UI units, kg, degrees).
    static constexpr float kMaxCoordinate = 1e7f;  // positions and collider offsets
    static constexpr float kMaxExtent = 1e6f;      // a radius, a box's half size (scale applied)
    static constexpr float kMaxSpeed = 1e7f;       // velocity components, degrees per second
    static constexpr float kMaxForce = 1e12f;      // force, impulse and torque components
    static constexpr float kMinMass = 1e-4f, kMaxMass = 1e9f;
    static constexpr int kMaxBodies = 1024;
    static constexpr int kMaxBodyStepsPerFrame = 8 * kMaxBodies;
    // Starts simulating the world of this runtime, stepped in every fixed step; a simulation it had
    // before is dropped first.
    static void AttachTo(Runtime& runtime);
    // Stops the current runtime's simulation (bodies forget their Box2D side); safe when none runs.
    static void Detach();
    static bool attached();
    // UI units per second squared; default (0, -981), 9.81 m/s^2 downwards.
    static Vector2 gravity();
    static void SetGravity(Vector2 g);
    // One step of dt seconds (the frame loop calls this; tests may too).
    static void Step(float dt);
    // Bodies in the world now.
    static int bodyCount();

    static void Bind(TypeRegistry& r);
};

}  // namespace Engine
