#pragma once

namespace lumivane {

class AudioService;
class CameraController;
class CameraControllerDelegate;
class CameraSource;
class CameraSourceFolder;
class CameraSourceSynthetic;
class CameraSourceV4L2;
class CameraView;
class ShutterSound;
class SystemServices;
class UsageReporter;
class VolumeButtons;
struct CameraDeviceInfo;
struct CameraSourceSpec;
struct CaptureFormat;
struct OfferedFormat;

}
