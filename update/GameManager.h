#pragma once
// The update driver: brings the cache folder up to date, reporting progress to the preload view, and sends
// "Startup" when it is current.
#include <memory>

#include "app/Manager.h"
#include "app/PreloadView.h"

namespace Quarzel {

class GameManager : public Manager {
public:
    QZ_MANAGER(GameManager, "GameManager")
    GameManager() = default;
    GameManager(const GameManager& o) : Manager(o) {}

    // Created last by the preload step: keeps the main object across scene loads and starts the update.
    void Awake() override;

    // The end of every update: reports completion, sends "Startup", and "Restart" while one is registered.
    void UpdateComplete();

protected:
    // Sends the progress report (the same data object every time, changed in between).
    void ReportProgress(const std::string& label, float progress);

    std::shared_ptr<PreloadViewData> mViewData = std::make_shared<PreloadViewData>();
};

}  // namespace Quarzel
