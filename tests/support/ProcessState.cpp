/*
 * Puts the process's shared objects and settings back to a fixed starting state, and hooks that
 * into GoogleTest. A static initialiser appends a listener, and the listener calls the reset
 * function around the tests. Linking this file in is therefore enough, with no call from main.
 */
#include "support/ProcessState.h"

#include "info/GeoPosition.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/ui/Application.h"
#include "kit/ui/Device.h"
#include "platform/AudioService.h"
#include "platform/CameraController.h"
#include "platform/LocationManager.h"
#include "platform/PlatformGeneration.h"
#include "platform/SystemServices.h"
#include "platform/UsageReporter.h"

#include <gtest/gtest.h>

namespace test_support {

void resetProcessState()
{
    // Users before what they use: the location singleton holds the location service.
    lumivane::GeoPosition::resetSharedInstance();
    lumivane::LocationManager::resetShared();
    lumivane::CameraController::resetSharedInstance();
    lumivane::CameraController::setMessageHandler(nullptr);
    lumivane::AudioService::resetShared();
    lumivane::SystemServices::resetShared();
    lumivane::SystemServices::setHeadless(true);
    lumivane::UsageReporter::resetShared();
    // A setting rather than an object to drop, so a test that needs another generation sets it
    // after this reset.
    lumivane::setPlatformGeneration(lumivane::PlatformGeneration::Reference);
    kit::Application::resetSharedApplication();
    kit::Device::currentDevice().reset();
    kit::Bundle::mainBundle().setResourceDirectory({});
    kit::UserDefaults::setStorageDirectory({});
    kit::RunLoop::setMain(nullptr);
}

namespace {

// The reset at program start serves the first test, which has no earlier test's end to clean up
// before it. GoogleTest's listener list owns the object once it is appended and deletes it.
class ProcessStateReset final : public ::testing::EmptyTestEventListener {
    void OnTestProgramStart(const ::testing::UnitTest&) override { resetProcessState(); }
    void OnTestEnd(const ::testing::TestInfo&) override { resetProcessState(); }
};

// Installed while the program's static objects are made, before main runs the tests.
const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ProcessStateReset);
    // The value only gives the constant something to hold; initialising it is what runs the
    // lambda.
    return true;
}();

}

}
