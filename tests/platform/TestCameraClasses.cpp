#include "platform/CameraClasses.h"

#include "PlatformTestSupport.h"
#include "kit/foundation/TempDirectory.h"
#include "kit/nib/ClassRegistry.h"
#include "platform/CameraSourceSpec.h"
#include "platform/CameraView.h"

using namespace lumivane;

TEST_F(PlatformTest, RegistersOnlyTheRunningGenerationsPair)
{
    for (auto generation : { PlatformGeneration::Reference, PlatformGeneration::Older }) {
        setPlatformGeneration(generation);
        bool older = generation == PlatformGeneration::Older;
        SCOPED_TRACE(older ? "older" : "reference");
        kit::ClassRegistry registry;
        registerCameraClasses(registry);
        EXPECT_EQ(registry.hasClass("PLCameraController"), !older);
        EXPECT_EQ(registry.hasClass("PLCameraView"), !older);
        EXPECT_EQ(registry.hasClass("CameraController"), older);
        EXPECT_EQ(registry.hasClass("CameraView"), older);

        auto controller = registry.create(older ? "CameraController" : "PLCameraController");
        EXPECT_EQ(controller, std::static_pointer_cast<kit::Object>(CameraController::sharedInstance()));
        auto view = std::dynamic_pointer_cast<CameraView>(registry.create(older ? "CameraView" : "PLCameraView"));
        ASSERT_TRUE(view);
        EXPECT_NE(view, registry.create(older ? "CameraView" : "PLCameraView")) << "a new view each time";
    }
}

TEST_F(PlatformTest, WithoutACameraNoClassIsRegisteredAndLookupsFindNothing)
{
    CameraController::setMessageHandler([](const std::string&) {});
    TempDirectory empty;
    ASSERT_FALSE(CameraController::configure({ CameraSourceSpec::Kind::Folder, empty.path().string() }).ok());
    kit::ClassRegistry registry;
    registerCameraClasses(registry);
    for (const char* name : { "PLCameraController", "CameraController", "PLCameraView", "CameraView" })
        EXPECT_EQ(registry.create(name), nullptr) << name;
}
