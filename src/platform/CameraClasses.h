#pragma once

namespace kit {
class ClassRegistry;
}

namespace lumivane {

// Registers the camera controller and preview view under the running generation's names
// ("PLCameraController" / "PLCameraView", or "CameraController" / "CameraView" on the older
// platform), when a camera is available (CameraController::isAvailable): without one
// nothing is registered and lookups by those names find no class, so the application runs
// without a live picture. Creating "…CameraController" gives the shared controller;
// creating "…CameraView" a new preview view (give it its frame afterwards). Call after
// CameraController::configure() and the platform-generation switch, before the main
// interface file loads.
void registerCameraClasses(kit::ClassRegistry&);
void registerCameraClasses();

}
