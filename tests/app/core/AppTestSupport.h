#pragma once

// A launch of the application delegate from the main interface file, as the program does
// it, on a manual-clock run loop with its settings, camera roll and resources in a fresh
// folder.

#include "app/core/LumivaneAppDelegate.h"

#include "kit/foundation/Bundle.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/TempDirectory.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/nib/ClassRegistry.h"
#include "kit/nib/NibLoader.h"
#include "kit/ui/Application.h"
#include "kit/ui/ApplicationOwner.h"
#include "kit/ui/Button.h"
#include "kit/ui/Device.h"
#include "kit/ui/NavigationBar.h"
#include "kit/ui/View.h"
#include "platform/CameraClasses.h"
#include "platform/CameraController.h"
#include "platform/CameraView.h"
#include "platform/PlatformGeneration.h"
#include "quickview/DeleteCancelView.h"
#include "support/ProcessState.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lumivane {

// The delegate's parts that are built in code and have no place in the view tree.
struct LumivaneAppDelegateInternals {
    static ThumbnailManager* thumbnails(const LumivaneAppDelegate& delegate) { return delegate.previewManager.get(); }
    static SendImageView* mailHost(const LumivaneAppDelegate& delegate) { return delegate.sendImage.get(); }
    static kit::UserDefaults* settings(const LumivaneAppDelegate& delegate) { return delegate.settings; }
};

}

namespace app_test {

inline std::filesystem::path sourceResources()
{
    return std::filesystem::path(LUMIVANE_TEST_DATA) / "../../resources";
}

class AppFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        temp.emplace();
        folder = temp->path();
        resources = folder / "resources";
        std::filesystem::copy(sourceResources(), resources, std::filesystem::copy_options::recursive);

        loop = kit::RunLoop::makeMain(clock);
        kit::Bundle::mainBundle().setResourceDirectory(resources);
        kit::UserDefaults::setStorageDirectory(folder / "settings");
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
        // Also between the launches of one test (a table of cases starts over by hand).
        test_support::resetProcessState();
        temp.reset();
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
        lumivane::registerLumivaneClasses(*registry, { (folder / "media").string() });
        owner = std::make_shared<kit::ApplicationOwner>();
        auto loaded = kit::NibLoader::load("Lumivane", owner.get(), {}, kit::Bundle::mainBundle(), *registry);
        ASSERT_TRUE(loaded) << loaded.error();
        contents = std::make_unique<kit::NibContents>(loaded.releaseValue());
        delegate = std::dynamic_pointer_cast<lumivane::LumivaneAppDelegate>(owner->delegateObject());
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

    // A view of the main interface file by the outlet that named it, as the view-tree dump
    // names it: in the window, or on the camera page while the info page shows.
    template<typename T = kit::View>
    T& outlet(std::string_view name) const
    {
        for (const auto& object : contents->topLevelObjects) {
            auto* root = dynamic_cast<kit::View*>(object.get());
            if (auto* found = root ? dynamic_cast<T*>(root->viewWithOutletName(name)) : nullptr)
                return *found;
        }
        throw std::runtime_error("the main interface file has no view of the outlet " + std::string(name));
    }
    kit::View& cameraPage() const { return outlet("mainView"); }
    // The navigation bar's own item's buttons, the camera page's.
    kit::BarButtonItem& infoButton() const
    {
        return *outlet<kit::NavigationBar>("navbar").items().front()->leftBarButtonItem();
    }
    kit::BarButtonItem& albumButton() const
    {
        return *outlet<kit::NavigationBar>("navbar").items().front()->rightBarButtonItem();
    }
    // The camera preview, the camera page's bottom-most view; null without a camera.
    kit::View* cameraPreview() const
    {
        return firstOnCameraPage([](kit::View& view) { return dynamic_cast<lumivane::CameraView*>(&view) != nullptr; });
    }
    // The delete and e-mail tab, and below it the page's one plain button that closes it.
    lumivane::DeleteCancelView& deleteTab() const
    {
        return dynamic_cast<lumivane::DeleteCancelView&>(required(firstOnCameraPage([](kit::View& view) {
            return dynamic_cast<lumivane::DeleteCancelView*>(&view) != nullptr;
        }),
            "delete tab"));
    }
    kit::Button& cancelButton() const
    {
        return dynamic_cast<kit::Button&>(required(
            firstOnCameraPage([](kit::View& view) { return view.className() == "UIButton"; }), "plain button"));
    }
    lumivane::ThumbnailManager& thumbnails() const
    {
        return *lumivane::LumivaneAppDelegateInternals::thumbnails(*delegate);
    }

    std::shared_ptr<kit::ManualClock> clock { std::make_shared<kit::ManualClock>() };
    std::shared_ptr<kit::RunLoop> loop;
    // Made afresh at every SetUp: a table of launches starts over within one test.
    std::optional<TempDirectory> temp;
    std::filesystem::path folder;
    std::filesystem::path resources;
    std::unique_ptr<kit::ClassRegistry> registry;
    std::shared_ptr<kit::ApplicationOwner> owner;
    std::unique_ptr<kit::NibContents> contents;
    std::shared_ptr<lumivane::LumivaneAppDelegate> delegate;
    bool terminated { false };

private:
    static kit::View& required(kit::View* view, const std::string& what)
    {
        if (!view)
            throw std::runtime_error("the camera page has no " + what);
        return *view;
    }
    template<typename Match>
    kit::View* firstOnCameraPage(Match match) const
    {
        for (const auto& view : cameraPage().subviews()) {
            if (match(*view))
                return view.get();
        }
        return nullptr;
    }
};

}
