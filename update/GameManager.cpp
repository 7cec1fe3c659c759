#include "update/GameManager.h"

#include "app/AppConst.h"
#include "util/Util.h"

namespace Quarzel {

void GameManager::Awake() {
    Engine::Object::DontDestroyOnLoad(gameObject().Shared());
    // No resource server yet: the cache folder counts as current from the start.
    UpdateComplete();
}

void GameManager::ReportProgress(const std::string& label, float progress) {
    mViewData->label = label;
    mViewData->progress = progress;
    facade->SendNotification(NotiConst::UPDATE_PROGRESS, mViewData);
}

void GameManager::UpdateComplete() {
    Util::Log("Check version finish...");
    ReportProgress("版本更新完成", 1);
    facade->SendNotification(NotiConst::STARTUP);
    if (facade->HasCommand(NotiConst::RESTART)) facade->SendNotification(NotiConst::RESTART);
}

}  // namespace Quarzel
