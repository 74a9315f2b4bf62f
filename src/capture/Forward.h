#pragma once

namespace lumivane {

class CaptureHost;
class CaptureSequencer;
class GlowingCircleView;
class PictureIntake;
class PictureIntakeHost;
class SnapButtonView;
class SnapButtonViewDelegate;

}
