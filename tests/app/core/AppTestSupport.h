#pragma once

// A launch of the application delegate from the main interface file, as the program does
// it, on a manual-clock run loop with its settings, camera roll and resources in a fresh
// folder.

#include "app/core/LumivaneAppDelegate.h"

#include "kit/foundation/Bundle.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/nib/ClassRegistry.h"
#include "kit/nib/NibLoader.h"
#include "kit/ui/Application.h"
#include "kit/ui/Device.h"
#include "platform/CameraClasses.h"
#include "platform/CameraController.h"
#include "platform/PlatformGeneration.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace app_test {

inline std::filesystem::path sourceResources()
{
    return std::filesystem::path(LUMIVANE_TEST_DATA) / "../../resources";
}

// The interface file's owner: connecting its "delegate" outlet makes that object the
// application's delegate, which the owner retains.
class TestOwner final : public kit::Object {
public:
    std::string_view className() const override { return "UIApplication"; }
    bool setOutlet(std::string_view name, std::shared_ptr<kit::Object> value) override
    {
        if (name != "delegate")
            return false;
        delegate = std::dynamic_pointer_cast<lumivane::LumivaneAppDelegate>(value);
        kit::Application::sharedApplication().setDelegate(delegate.get());
        return delegate != nullptr;
    }
    std::shared_ptr<lumivane::LumivaneAppDelegate> delegate;
};

class AppFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "lumivane-app-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        folder = pattern;
        resources = folder / "resources";
        std::filesystem::copy(sourceResources(), resources, std::filesystem::copy_options::recursive);

        loop = kit::RunLoop::makeMain(clock);
        kit::Application::resetSharedApplication();
        kit::Device::currentDevice().reset();
        kit::Bundle::mainBundle().setResourceDirectory(resources);
        kit::UserDefaults::setStorageDirectory(folder / "settings");
        lumivane::LumivaneAppDelegate::setMediaBasePathOption((folder / "media").string());
        lumivane::setPlatformGeneration(lumivane::PlatformGeneration::Reference);
        lumivane::CameraController::resetSharedInstance();
    }

    void TearDown() override
    {
        if (delegate && !terminated)
            kit::Application::sharedApplication().terminate();
        kit::Application::resetSharedApplication();
        contents.reset();
        owner.reset();
        delegate.reset();
        loop->advance(kit::Seconds(5));
        lumivane::LumivaneAppDelegate::setClassLookupRegistry(nullptr);
        lumivane::CameraController::resetSharedInstance();
        lumivane::setPlatformGeneration(lumivane::PlatformGeneration::Reference);
        kit::Bundle::mainBundle().setResourceDirectory({});
        kit::UserDefaults::setStorageDirectory({});
        kit::Device::currentDevice().reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // The stored settings before the launch, as a file the store reads.
    void storeSettings(const nlohmann::json& values)
    {
        std::filesystem::create_directories(folder / "settings");
        std::ofstream(settingsFile()) << values.dump();
        kit::UserDefaults::setStorageDirectory(folder / "settings");
    }
    std::filesystem::path settingsFile() const
    {
        return folder / "settings" / (kit::UserDefaults::applicationDomain() + ".json");
    }
    nlohmann::json savedSettings() const
    {
        std::ifstream file(settingsFile());
        std::stringstream text;
        text << file.rdbuf();
        return nlohmann::json::parse(text.str(), nullptr, false);
    }

    // A loadable info page: a plain view connected to the delegate's aboutView.
    void provideAboutPage()
    {
        std::ofstream(resources / "AboutPage.json") << R"({
          "objects": [ { "class": "UIView", "id": "page", "frame": [0, 0, 320, 427],
                         "properties": { "backgroundColor": "gray" } } ],
          "connections": [ { "outlet": "aboutView", "from": "File's Owner", "to": "page" } ] })";
    }

    // Loads the main interface file (awakeFromNib) without launching.
    void load(bool withCamera = false)
    {
        registry = std::make_unique<kit::ClassRegistry>();
        kit::registerKitClasses(*registry);
        if (withCamera)
            lumivane::registerCameraClasses(*registry);
        lumivane::registerLumivaneClasses(*registry);
        lumivane::LumivaneAppDelegate::setClassLookupRegistry(registry.get());
        owner = std::make_shared<TestOwner>();
        auto loaded = kit::NibLoader::load("Lumivane", owner.get(), {}, kit::Bundle::mainBundle(), *registry);
        ASSERT_TRUE(loaded) << loaded.error();
        contents = std::make_unique<kit::NibContents>(loaded.releaseValue());
        delegate = owner->delegate;
        ASSERT_TRUE(delegate);
    }

    void launch(bool withCamera = false)
    {
        load(withCamera);
        if (HasFatalFailure())
            return;
        kit::Application::sharedApplication().finishLaunching();
    }

    void terminate()
    {
        kit::Application::sharedApplication().terminate();
        terminated = true;
    }

    std::shared_ptr<kit::ManualClock> clock { std::make_shared<kit::ManualClock>() };
    std::shared_ptr<kit::RunLoop> loop;
    std::filesystem::path folder;
    std::filesystem::path resources;
    std::unique_ptr<kit::ClassRegistry> registry;
    std::shared_ptr<TestOwner> owner;
    std::unique_ptr<kit::NibContents> contents;
    std::shared_ptr<lumivane::LumivaneAppDelegate> delegate;
    bool terminated { false };
};

}
