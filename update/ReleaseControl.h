#pragma once
// Release control: which release this device runs, decided from the one signed snapshot of its channel.
// It is on when the game ships a root of trust ("root.txt" beside Setting.xml); without one nothing here
// runs and the update does what it always did.
//
// Each update flow, once the configuration has been fetched: the root's successors are fetched from the
// resource server ("roots/<version>.txt") and each one the current keys admit is taken (a rotation resets
// the snapshot sequence accepted, so a fast-forward by a leaked key is recovered); then the channel's
// snapshot ("snapshot/<channel>.txt"), which must carry the root's threshold of signatures, name this
// platform, app id and app version, not be expired and be no older than the newest accepted. The device
// takes the first release the snapshot offers that it may have (not failed here, in its rollout share or
// installed already, its host and app new enough); the configuration must be the one that release names
// (else that release's own copy, "releases/<id>/config.txt"), and its lists are fetched from
// "releases/<id>/" and taken only with the hash and size the snapshot states. Anything refused keeps the
// set the device has (one line says why); a server that cannot be reached is asked again.
//
// A routine of this object holds it while it runs: create it with std::make_shared.
#include <memory>
#include <optional>
#include <string>

#include "engine/core/Routine.h"
#include "update/Snapshot.h"
#include "update/TrustRoot.h"

namespace Quarzel {

class ReleaseControl : public std::enable_shared_from_this<ReleaseControl> {
public:
    enum class Plan {
        Off,          // no root of trust shipped
        Unreachable,  // the resource server could not be asked: try again
        Install,      // the chosen release's lists (it may be the one installed)
        Keep,         // keep and start the set the device has
        Revert,       // back to the files the game shipped with
    };

    // The game ships a root of trust.
    static bool Active();
    static std::string ShippedRootPath();
    // The host's own version (`quarzel --version`).
    static const char* HostVersion();

    // Decides the plan for the configuration as fetched (configText).
    Engine::Routine Check(std::string configText);
    Plan plan() const { return mPlan; }
    const std::string& reason() const { return mReason; }
    // The configuration to apply: the chosen release's (Install), the one kept with the set (Keep).
    const std::string& config() const { return mConfig; }

    // The plan of the flow under way and its release: read by the version check and the commit.
    static Plan Current();
    static const Snapshot::Release* Chosen();
    // Where a list is served under release control and what it must be; empty when it is off or the
    // release has no such list.
    struct Served {
        std::string path;  // relative to the platform folder
        std::string md5;
        uint64_t size = 0;
    };
    static std::optional<Served> ServedList(const std::string& name);
    // The trusted root now: the data folder's accepted successor, else the shipped one. Throws
    // Engine::Error when the shipped root does not read.
    static TrustRoot TrustedRoot();
    // URL_RESOURCES_SERVER of a configuration's text, by the configuration store's rules, not applied.
    static std::string ResourceServer(const std::string& configText);

private:
    // One fetch of url, its body at most cap bytes. ok false: reached tells whether the server answered.
    struct Got {
        bool ok = false, reached = false;
        long status = 0;
        std::string text, error;
    };
    static Engine::Routine Fetch(std::string url, size_t cap, std::shared_ptr<Got> out);
    void Refuse(const std::string& why);
    void Unreachable(const std::string& why);
    Engine::Routine TakeRoots(std::string platformPath, TrustRoot& root);

    Plan mPlan = Plan::Unreachable;
    std::string mReason;
    std::string mConfig;
};

}  // namespace Quarzel
