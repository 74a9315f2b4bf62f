#include "platform/CameraClasses.h"

#include "kit/foundation/Log.h"
#include "kit/nib/ClassRegistry.h"
#include "platform/CameraController.h"
#include "platform/CameraView.h"
#include "platform/PlatformGeneration.h"

namespace lumivane {

void registerCameraClasses(kit::ClassRegistry& registry)
{
    if (!CameraController::isAvailable()) {
        kit::log("camera: no camera, so no camera classes");
        return;
    }
    bool older = isOlderPlatform();
    registry.registerClass(CameraController::staticObjectClass(), older ? "CameraController" : "PLCameraController");
    registry.registerClass(CameraView::staticObjectClass(), older ? "CameraView" : "PLCameraView");
}

void registerCameraClasses()
{
    registerCameraClasses(kit::ClassRegistry::shared());
}

}
