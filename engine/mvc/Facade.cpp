#include "engine/mvc/Facade.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "engine/mvc/TypeName.h"

namespace Engine::Mvc {

// One receiver of a notification name: a mediator, or (mediator null) the command under that name.
// Removal clears `active`, which a delivery walking an older copy of the list checks before each call.
struct Facade::Observer {
    std::shared_ptr<IMediator> mediator;
    bool active = true;
};

namespace {

struct InstanceState {
    std::mutex mutex;
    std::atomic<Facade*> instance{nullptr};
    std::unique_ptr<Facade> owner;  // guarded by mutex
    // The thread creating the instance, and the instance while its InitializeFacade runs; only that
    // thread reads `building`.
    std::atomic<std::thread::id> builder{};
    Facade* building = nullptr;
};

InstanceState& State() {
    static InstanceState state;
    return state;
}

std::vector<std::string> WithoutRepeats(std::vector<std::string> names) {
    std::vector<std::string> unique;
    for (auto& name : names) {
        if (std::find(unique.begin(), unique.end(), name) == unique.end()) unique.push_back(std::move(name));
    }
    return unique;
}

}  // namespace

Facade::Facade() = default;
Facade::~Facade() = default;

Facade& Facade::Instance() {
    return GetOrCreate([]() -> std::unique_ptr<Facade> { return std::unique_ptr<Facade>(new Facade()); });
}

Facade& Facade::GetOrCreate(MakeFacade make) {
    auto& s = State();
    if (Facade* facade = s.instance.load(std::memory_order_acquire)) return *facade;
    // Asked for again by the thread creating it (from InitializeFacade, say): that thread holds the lock
    // below, so it gets the instance being built instead of waiting for itself.
    if (s.builder.load() == std::this_thread::get_id()) {
        if (!s.building) {
            throw std::logic_error(
                "Facade::Instance called from a facade constructor; the facade does not exist yet");
        }
        return *s.building;
    }
    std::lock_guard lock(s.mutex);
    if (Facade* facade = s.instance.load(std::memory_order_relaxed)) return *facade;

    struct BuildScope {
        InstanceState& s;
        explicit BuildScope(InstanceState& state) : s(state) { s.builder.store(std::this_thread::get_id()); }
        ~BuildScope() {
            s.building = nullptr;
            s.builder.store(std::thread::id{});
        }
    } scope(s);
    std::unique_ptr<Facade> made = make();
    s.building = made.get();
    made->InitializeFacade();
    s.owner = std::move(made);
    s.instance.store(s.owner.get(), std::memory_order_release);
    return *s.owner;
}

void Facade::ThrowWrongType(const std::type_info& wanted, const Facade& existing) {
    throw std::logic_error("Facade::InstanceOf<" + TypeName(wanted) +
                           ">: the facade instance already exists as " + TypeName(typeid(existing)));
}

void Facade::ResetForTests() {
    auto& s = State();
    std::unique_ptr<Facade> old;
    {
        std::lock_guard lock(s.mutex);
        s.instance.store(nullptr, std::memory_order_release);
        old = std::move(s.owner);
    }
    // Destroyed unlocked: a mediator's destructor may ask for the instance.
}

void Facade::InitializeFacade() {
    InitializeModel();
    InitializeController();
    InitializeView();
}

// ---- commands

void Facade::RegisterCommand(const std::string& notificationName, CommandFactory factory) {
    if (!factory) {
        throw std::invalid_argument("Facade::RegisterCommand(\"" + notificationName +
                                    "\"): empty command factory");
    }
    auto [it, inserted] = mCommandMap.insert_or_assign(notificationName, std::move(factory));
    if (inserted) AddObserver(notificationName, nullptr);
}

void Facade::RemoveCommand(const std::string& notificationName) {
    if (mCommandMap.erase(notificationName) > 0) RemoveObserver(notificationName, nullptr);
}

bool Facade::HasCommand(const std::string& notificationName) const {
    return mCommandMap.count(notificationName) > 0;
}

void Facade::ExecuteCommand(const INotification& notification) {
    auto found = mCommandMap.find(notification.GetName());
    if (found == mCommandMap.end()) return;
    // A copy: the command's constructor may remove or replace the command, destroying the stored factory.
    CommandFactory factory = found->second;
    std::unique_ptr<ICommand> command = factory();
    if (!command) {
        throw std::logic_error("Facade: the command factory for \"" + notification.GetName() +
                               "\" gave null");
    }
    command->Execute(notification);
}

// ---- mediators

void Facade::RegisterMediator(std::shared_ptr<IMediator> mediator) {
    if (!mediator) throw std::invalid_argument("Facade::RegisterMediator: null mediator");
    const std::string name = mediator->GetMediatorName();
    auto existing = mMediatorMap.find(name);
    if (existing != mMediatorMap.end() && existing->second.mediator == mediator) return;

    // Every change is made before any callback runs, so OnRemove and OnRegister see a settled registry.
    std::vector<std::string> interests = WithoutRepeats(mediator->ListNotificationInterests());
    std::shared_ptr<IMediator> replaced = DetachMediator(name);
    for (const auto& interest : interests) AddObserver(interest, mediator);
    mMediatorMap.emplace(name, MediatorEntry{mediator, std::move(interests)});
    if (replaced) replaced->OnRemove();
    mediator->OnRegister();
}

std::shared_ptr<IMediator> Facade::RetrieveMediator(const std::string& mediatorName) const {
    auto found = mMediatorMap.find(mediatorName);
    return found == mMediatorMap.end() ? nullptr : found->second.mediator;
}

std::shared_ptr<IMediator> Facade::RemoveMediator(const std::string& mediatorName) {
    std::shared_ptr<IMediator> removed = DetachMediator(mediatorName);
    if (removed) removed->OnRemove();
    return removed;
}

bool Facade::HasMediator(const std::string& mediatorName) const {
    return mMediatorMap.count(mediatorName) > 0;
}

std::shared_ptr<IMediator> Facade::DetachMediator(const std::string& mediatorName) {
    auto found = mMediatorMap.find(mediatorName);
    if (found == mMediatorMap.end()) return nullptr;
    MediatorEntry entry = std::move(found->second);
    mMediatorMap.erase(found);
    // The interests stored at registration, not asked again: a mediator may list other names by now.
    for (const auto& interest : entry.interests) RemoveObserver(interest, entry.mediator.get());
    return entry.mediator;
}

// ---- proxies

void Facade::RegisterProxy(std::shared_ptr<IProxy> proxy) {
    if (!proxy) throw std::invalid_argument("Facade::RegisterProxy: null proxy");
    std::shared_ptr<IProxy>& slot = mProxyMap[proxy->GetProxyName()];
    if (slot == proxy) return;
    std::shared_ptr<IProxy> replaced = std::exchange(slot, proxy);
    if (replaced) replaced->OnRemove();
    proxy->OnRegister();
}

std::shared_ptr<IProxy> Facade::RetrieveProxy(const std::string& proxyName) const {
    auto found = mProxyMap.find(proxyName);
    return found == mProxyMap.end() ? nullptr : found->second;
}

std::shared_ptr<IProxy> Facade::RemoveProxy(const std::string& proxyName) {
    auto found = mProxyMap.find(proxyName);
    if (found == mProxyMap.end()) return nullptr;
    std::shared_ptr<IProxy> removed = std::move(found->second);
    mProxyMap.erase(found);
    removed->OnRemove();
    return removed;
}

bool Facade::HasProxy(const std::string& proxyName) const {
    return mProxyMap.count(proxyName) > 0;
}

// ---- delivery

void Facade::SendNotification(std::string notificationName, std::any body, std::string type) {
    Notification notification(std::move(notificationName), std::move(body), std::move(type));
    NotifyObservers(notification);
}

void Facade::NotifyObservers(const INotification& notification) {
    auto found = mObserverMap.find(notification.GetName());
    if (found == mObserverMap.end()) return;
    // Handlers may add or remove receivers of this very name: walk a copy, skip the ones removed meanwhile;
    // the copy also keeps a mediator alive while it removes itself.
    const std::vector<std::shared_ptr<Observer>> observers = found->second;
    for (const auto& observer : observers) {
        if (!observer->active) continue;
        if (observer->mediator) {
            observer->mediator->HandleNotification(notification);
        } else {
            ExecuteCommand(notification);
        }
    }
}

void Facade::AddObserver(const std::string& notificationName, std::shared_ptr<IMediator> mediator) {
    auto observer = std::make_shared<Observer>();
    observer->mediator = std::move(mediator);
    mObserverMap[notificationName].push_back(std::move(observer));
}

void Facade::RemoveObserver(const std::string& notificationName, const IMediator* mediator) {
    auto found = mObserverMap.find(notificationName);
    if (found == mObserverMap.end()) return;
    auto& list = found->second;
    auto it =
        std::find_if(list.begin(), list.end(), [&](const auto& o) { return o->mediator.get() == mediator; });
    if (it == list.end()) return;
    (*it)->active = false;
    list.erase(it);
    if (list.empty()) mObserverMap.erase(found);
}

}  // namespace Engine::Mvc
