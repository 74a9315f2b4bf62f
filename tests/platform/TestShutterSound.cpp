#include "platform/ShutterSound.h"

#include "platform/SystemServices.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace lumivane;

namespace {

// Sets an environment variable for the life of the object.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value)
        : name_(name)
    {
        const char* old = std::getenv(name);
        if (old)
            old_ = old;
        setenv(name, value, 1);
    }
    ~ScopedEnvironment()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

}

TEST(ShutterSound, HeadlessItIsCountedWithoutTouchingAnyDevice)
{
    SystemServices::setHeadless(true);
    ShutterSound sound;
    sound.play();
    sound.play();
    EXPECT_EQ(sound.playCount(), 2);
    EXPECT_EQ(sound.devicePlayCount(), 0);
    EXPECT_EQ(sound.driverName(), "");
}

TEST(ShutterSound, PlaysItsShortResourceThroughTheDriverSDLAudioDriverNames)
{
    ScopedEnvironment driver("SDL_AUDIODRIVER", "dummy");
    SystemServices::setHeadless(false);
    ShutterSound sound;
    sound.play();
    sound.play();
    SystemServices::setHeadless(true);
    EXPECT_EQ(sound.playCount(), 2);
    EXPECT_EQ(sound.devicePlayCount(), 2);
    EXPECT_EQ(sound.driverName(), "dummy");
    EXPECT_GT(sound.duration(), kit::Seconds(0.03));
    EXPECT_LT(sound.duration(), kit::Seconds(0.2));
}

TEST(ShutterSound, AMissingSoundFileIsCountedAndNeverPlayed)
{
    ScopedEnvironment driver("SDL_AUDIODRIVER", "dummy");
    SystemServices::setHeadless(false);
    ShutterSound sound("/nonexistent/shutter.wav");
    sound.play();
    SystemServices::setHeadless(true);
    EXPECT_EQ(sound.playCount(), 1);
    EXPECT_EQ(sound.devicePlayCount(), 0);
}
